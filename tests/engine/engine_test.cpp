#include "conversion/letters/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/detect/detector.h"
#include "conversion/letters/kernels.h"
#include "conversion/transcode/transcode_kernels.h"
#include "tests/support/reference.h"

namespace vesmira {

template <typename Fn>
void PrintTo(const KernelEntry<Fn>& k, std::ostream* os) {
  *os << k.name;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte value several times in a shuffled order, then random bytes, so
// each window of the buffer mixes letters, other high bytes, ASCII and zeros.
Bytes MixedBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  std::size_t i = 0;
  for (int round = 0; round < 4 && i < n; ++round) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), rng);
    for (std::size_t k = 0; k < 256 && i < n; ++k) b[i++] = all[k];
  }
  for (; i < n; ++i) b[i] = static_cast<std::uint8_t>(rng());
  return b;
}

// Lengths that end at every tail of a 64-byte step twice over, and a few
// long unaligned blocks.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> v;
  for (std::size_t n = 0; n <= 200; ++n) v.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 1000u, 4099u, 65536u + 37u, 262144u + 63u}) v.push_back(n);
  return v;
}

// One run per kernel of each list; a kernel this processor lacks is reported
// as skipped, by name, never as passed.
template <typename Fn>
class KernelTest : public ::testing::TestWithParam<KernelEntry<Fn>> {
 protected:
  void SetUp() override {
    if (!this->GetParam().supported()) GTEST_SKIP() << "this processor lacks the " << this->GetParam().name << " kernel";
  }
};
class TranslateKernel : public KernelTest<TranslateFn> {};
class Utf8Kernel : public KernelTest<EncodeUtf8Fn> {};
class HistogramKernel : public KernelTest<HistogramFn> {};
class HighHistogramKernel : public KernelTest<HistogramFn> {};

template <typename Fn>
std::string KernelParamName(const ::testing::TestParamInfo<KernelEntry<Fn>>& info) {
  return info.param.name;
}

TEST(Kernels, PortableIsLastAndNamesAreUnique) {
  auto check = [](auto all) {
    ASSERT_FALSE(all.empty());
    EXPECT_STREQ(all.back().name, "portable");
    EXPECT_TRUE(all.back().supported());
    std::set<std::string> names;
    for (const auto& k : all) EXPECT_TRUE(names.insert(k.name).second) << k.name;
  };
  check(TranslateKernels());
  check(EncodeUtf8Kernels());
  check(HistogramKernels());
  check(HighHistogramKernels());
  check(detect_internal::ScanKernels());
  const std::string name = KernelName();
  EXPECT_TRUE(name == "vbmi2" || name == "avx2" || name == "portable") << name;
}

TEST(Kernels, FamiliesAreTheFullTranscodersOwn) {
  // VESMIRA_KERNEL takes one name for both conversions.
  std::set<std::string> known;
  for (const auto& f : transcode::TranscodeKernelFamilies()) known.insert(f.name);
  auto check = [&](auto all) {
    for (const auto& k : all) EXPECT_EQ(known.count(k.family), 1u) << k.name << " is of family " << k.family;
  };
  check(TranslateKernels());
  check(EncodeUtf8Kernels());
  check(HistogramKernels());
  check(HighHistogramKernels());
  check(detect_internal::ScanKernels());
}

bool Yes() { return true; }
bool No() { return false; }

TEST(KernelChoice, AFamilyAskedForWinsWhereThisProcessorHasIt) {
  // Fastest first, as the real lists are; the processor here lacks "wide".
  const KernelEntry<int> entries[] = {
      {"wide", "avx512", No, 0}, {"narrow", "avx512", Yes, 1}, {"avx2", "avx2", Yes, 2}, {"portable", "portable", Yes, 3}};
  const struct {
    const char* wanted;
    int chosen;
  } cases[] = {
      {"", 1},          // nothing asked: the fastest it has
      {"avx512", 1},    // the family's first entry it has
      {"avx2", 2},
      {"portable", 3},
      {"sse9", 1},      // unknown: as if nothing was asked
      {"AVX2", 1},      // names are exact
      {"narrow", 1},    // a kernel's own name is no family
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseKernel(std::span<const KernelEntry<int>>(entries), c.wanted).fn, c.chosen) << c.wanted;
  }
  // A family the processor lacks altogether: the fastest it has.
  const KernelEntry<int> older[] = {{"vbmi", "avx512", No, 0}, {"avx2", "avx2", Yes, 1}, {"portable", "portable", Yes, 2}};
  EXPECT_EQ(ChooseKernel(std::span<const KernelEntry<int>>(older), "avx512").fn, 1);
  const KernelEntry<int> plain[] = {{"vbmi", "avx512", No, 0}, {"avx2", "avx2", No, 1}, {"portable", "portable", Yes, 2}};
  EXPECT_EQ(ChooseKernel(std::span<const KernelEntry<int>>(plain), "avx2").fn, 2);
}

TEST(ByteMap, EveryByteOfEveryPairFollowsTheColumnScan) {
  for (int in = 0; in < kInputCharsetCount; ++in) {
    for (int out = 0; out < kInputCharsetCount; ++out) {
      const ByteMap map = MakeByteMap(in, out);
      for (int b = 0; b < 256; ++b) {
        Bytes one{static_cast<std::uint8_t>(b)};
        const std::uint64_t count = test::Translate(in, out, one);
        EXPECT_EQ(map.to[b], one[0]) << in << "->" << out << " byte " << b;
        EXPECT_EQ(map.letter[b], count) << in << "->" << out << " byte " << b;
      }
    }
  }
}

TEST(ByteMap, KnownLetters) {
  // Ą from 772/774/775 to Windows-1257; to ASCII it is the base letter.
  EXPECT_EQ(MakeByteMap(1, 4).to[0xB5], 0xC0);
  EXPECT_EQ(MakeByteMap(1, 0).to[0xB5], 'A');
  // ASCII as input matches nothing, not even its own base letters.
  const ByteMap from_ascii = MakeByteMap(0, 4);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(from_ascii.to[b], b);
    EXPECT_EQ(from_ascii.letter[b], 0);
  }
  // The same charset on both sides leaves every byte but still counts letters.
  const ByteMap same = MakeByteMap(3, 3);
  EXPECT_EQ(same.to[0xDE], 0xDE);
  EXPECT_EQ(same.letter[0xDE], 1);
  EXPECT_EQ(same.letter[0xDB], 0);
}

TEST_P(TranslateKernel, AgreeWithTheColumnScanForEveryPairAndLength) {
  const Bytes source = MixedBytes(262144 + 200, 7);
  const auto& k = GetParam();
  for (int in = 0; in < kInputCharsetCount; ++in) {
    for (int out = 0; out < kInputCharsetCount; ++out) {
      const ByteMap map = MakeByteMap(in, out);
      for (std::size_t n : Lengths()) {
        const std::size_t offset = (n * 13 + static_cast<std::size_t>(in * 6 + out)) % 67;
        Bytes expected(source.begin() + static_cast<std::ptrdiff_t>(offset),
                       source.begin() + static_cast<std::ptrdiff_t>(offset + n));
        // Exactly n bytes on the heap, so a read or write past the end is caught.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n == 0 ? 1 : n]);
        std::copy(expected.begin(), expected.end(), data.get());
        const std::uint64_t want = test::Translate(in, out, expected);
        const std::uint64_t got = k.fn(map, data.get(), n);
        ASSERT_EQ(got, want) << k.name << " " << in << "->" << out << " n=" << n;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.get()))
            << k.name << " " << in << "->" << out << " n=" << n;
      }
    }
  }
}

TEST_P(TranslateKernel, HighBytesInEveryLanePosition) {
  // All 128 high values at each position of a 64-byte step, the rest ASCII.
  const auto& k = GetParam();
  const ByteMap map = MakeByteMap(5, 2);
  for (int pos = 0; pos < 64; ++pos) {
    Bytes expected(128 * 64, 'x');
    for (int v = 0; v < 128; ++v) expected[static_cast<std::size_t>(v * 64 + pos)] = static_cast<std::uint8_t>(0x80 + v);
    Bytes data = expected;
    const std::uint64_t want = test::Translate(5, 2, expected);
    ASSERT_EQ(k.fn(map, data.data(), data.size()), want) << k.name << " pos " << pos;
    ASSERT_EQ(data, expected) << k.name << " pos " << pos;
  }
}

TEST(Utf8Map, EveryByteOfEveryInputCharset) {
  for (int in = 0; in < kInputCharsetCount; ++in) {
    const Utf8Map map = MakeUtf8Map(in);
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      std::uint64_t count = 0;
      const std::string want = test::ToUtf8(in, &byte, 1, &count);
      ASSERT_EQ(map.len[b], want.size()) << in << " byte " << b;
      if (want.size() >= 1) {
        EXPECT_EQ(map.lead[b], static_cast<std::uint8_t>(want[0]));
      }
      if (want.size() == 2) {
        EXPECT_EQ(map.trail[b], static_cast<std::uint8_t>(want[1]));
      }
      EXPECT_EQ(map.letter[b], count) << in << " byte " << b;
    }
  }
}

std::string Encode(EncodeUtf8Fn fn, int in, const Bytes& data, std::uint64_t* letters) {
  const Utf8Map map = MakeUtf8Map(in);
  // Exactly 2 * n bytes of room, as the contract says.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[data.empty() ? 1 : 2 * data.size()]);
  const std::size_t w = fn(map, data.data(), data.size(), out.get(), letters);
  EXPECT_LE(w, 2 * data.size());
  return std::string(reinterpret_cast<const char*>(out.get()), w);
}

TEST_P(Utf8Kernel, LettersGoStraightToTheirOwnSequence) {
  // 772/774/775: Ą is 0xB5; 0xC0 is no letter there (it is a frame piece), so
  // it is dropped rather than read as the Windows-1257 Ą. Each letter counts once.
  const auto& k = GetParam();
  std::uint64_t letters = 0;
  EXPECT_EQ(Encode(k.fn, 1, {0xB5, 0xC0}, &letters), "\xC4\x84") << k.name;
  EXPECT_EQ(letters, 1u) << k.name;
  // Code page 775's 0xC8 is a frame piece, not Č.
  letters = 0;
  EXPECT_EQ(Encode(k.fn, 1, {'a', 0xC8, 'b', 0xD1}, &letters), "ab\xC4\x8D") << k.name;
  EXPECT_EQ(letters, 1u) << k.name;
  // Windows-1257 input: the plain number of letters.
  letters = 5;
  EXPECT_EQ(Encode(k.fn, 4, {0xC0, 0xFE, 0x00, '\r', '\n', 0x80}, &letters), "\xC4\x84\xC5\xBE\r\n") << k.name;
  EXPECT_EQ(letters, 7u) << k.name << " adds to what was there";
  // ASCII input drops every high byte and counts nothing.
  letters = 0;
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  std::string low;
  for (int b = 1; b < 0x80; ++b) low += static_cast<char>(b);
  EXPECT_EQ(Encode(k.fn, 0, all, &letters), low) << k.name;
  EXPECT_EQ(letters, 0u) << k.name;
}

TEST_P(Utf8Kernel, AgreeWithTheColumnScanForEveryCharsetAndLength) {
  const Bytes source = MixedBytes(262144 + 200, 11);
  const auto& k = GetParam();
  for (int in = 0; in < kInputCharsetCount; ++in) {
    for (std::size_t n : Lengths()) {
      const std::size_t offset = (n * 7 + static_cast<std::size_t>(in)) % 61;
      const Bytes data(source.begin() + static_cast<std::ptrdiff_t>(offset),
                       source.begin() + static_cast<std::ptrdiff_t>(offset + n));
      std::uint64_t want_letters = 0;
      const std::string want = test::ToUtf8(in, data.data(), n, &want_letters);
      std::uint64_t letters = 0;
      const std::string got = Encode(k.fn, in, data, &letters);
      ASSERT_EQ(got, want) << k.name << " charset " << in << " n=" << n;
      ASSERT_EQ(letters, want_letters) << k.name << " charset " << in << " n=" << n;
    }
  }
}

TEST_P(Utf8Kernel, PlainAndMixedRuns) {
  // Long stretches of plain ASCII (the fast path), zeros inside them, and
  // stretches where every byte is a letter (the output doubles).
  const auto& k = GetParam();
  for (int in = 1; in < kInputCharsetCount; ++in) {
    Bytes data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    data[77] = 0;
    data[130] = 0;
    for (int i = 0; i < 300; ++i) data.push_back(LetterCode(in, i % kLetterCount));
    for (int i = 0; i < 100; ++i) data.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0 : ' '));
    std::uint64_t want_letters = 0;
    const std::string want = test::ToUtf8(in, data.data(), data.size(), &want_letters);
    EXPECT_EQ(want_letters, 300u);
    for (std::size_t start = 0; start < 70; start += 3) {
      const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
      std::uint64_t wl = 0, letters = 0;
      const std::string w = test::ToUtf8(in, part.data(), part.size(), &wl);
      ASSERT_EQ(Encode(k.fn, in, part, &letters), w) << k.name << " charset " << in << " start " << start;
      ASSERT_EQ(letters, wl);
    }
  }
}

// ASCII words where about one letter in five is a letter of `charset`: no
// zero byte and no other high byte, as in real text.
Bytes Text(std::size_t n, int charset, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) {
    const unsigned r = rng() % 100;
    x = r < 20 ? LetterCode(charset, static_cast<int>(rng() % kLetterCount))
               : r < 35 ? ' ' : static_cast<std::uint8_t>('a' + rng() % 26);
  }
  return b;
}

TEST_P(Utf8Kernel, TextWithNothingDropped) {
  const auto& k = GetParam();
  for (int in = 1; in < kInputCharsetCount; ++in) {
    const Bytes source = Text(70000, in, static_cast<unsigned>(in));
    for (std::size_t n : Lengths()) {
      if (n + 13 > source.size()) continue;
      const Bytes data(source.begin() + 13, source.begin() + 13 + static_cast<std::ptrdiff_t>(n));
      std::uint64_t want_letters = 0, letters = 0;
      const std::string want = test::ToUtf8(in, data.data(), n, &want_letters);
      ASSERT_EQ(Encode(k.fn, in, data, &letters), want) << k.name << " charset " << in << " n=" << n;
      ASSERT_EQ(letters, want_letters) << k.name << " charset " << in << " n=" << n;
    }
  }
}

TEST_P(TranslateKernel, Text) {
  const auto& k = GetParam();
  for (int in = 1; in < kInputCharsetCount; ++in) {
    for (int out = 0; out < kInputCharsetCount; ++out) {
      Bytes expected = Text(5000, in, 9);
      Bytes data = expected;
      const std::uint64_t want = test::Translate(in, out, expected);
      ASSERT_EQ(k.fn(MakeByteMap(in, out), data.data(), data.size()), want) << k.name;
      ASSERT_EQ(data, expected) << k.name << " " << in << "->" << out;
    }
  }
}

TEST(Kernels, EngineMapsTakeTheFastPath) {
  // The SIMD kernels fall back to the portable one for a map of another
  // shape; every map the engine builds must not.
  for (int in = 0; in < kInputCharsetCount; ++in) {
    EXPECT_TRUE(kernels::PlainUtf8Map(MakeUtf8Map(in))) << in;
    for (int out = 0; out < kInputCharsetCount; ++out) EXPECT_TRUE(kernels::LowBytesStay(MakeByteMap(in, out)));
  }
}

// Maps of another shape than the engine builds: the SIMD kernels must still
// convert them as the portable one does.
ByteMap OddByteMap() {
  ByteMap odd = MakeByteMap(1, 4);
  odd.to['a'] = 'b';
  odd.letter['a'] = 1;
  return odd;
}

Utf8Map OddUtf8Map() {
  Utf8Map odd = MakeUtf8Map(1);
  odd.lead[0xB5] = 0xC6;  // not a lead byte of this range
  odd.len[0x80] = 1;      // a high byte kept as itself
  odd.lead[0x80] = 0x80;
  return odd;
}

TEST_P(TranslateKernel, OtherMapsAreStillConvertedAlike) {
  const auto& k = GetParam();
  const ByteMap odd = OddByteMap();
  ASSERT_FALSE(kernels::LowBytesStay(odd));
  const Bytes source = MixedBytes(1000, 5);
  Bytes want = source;
  const std::uint64_t want_count = kernels::TranslatePortable(odd, want.data(), want.size());
  Bytes data = source;
  EXPECT_EQ(k.fn(odd, data.data(), data.size()), want_count) << k.name;
  EXPECT_EQ(data, want) << k.name;
}

TEST_P(Utf8Kernel, OtherMapsAreStillConvertedAlike) {
  const auto& k = GetParam();
  const Utf8Map odd = OddUtf8Map();
  ASSERT_FALSE(kernels::PlainUtf8Map(odd));
  const Bytes source = MixedBytes(1000, 5);
  std::uint64_t want_letters = 0;
  Bytes want_out(2 * source.size());
  const std::size_t want_w =
      kernels::EncodeUtf8Portable(odd, source.data(), source.size(), want_out.data(), &want_letters);
  Bytes out(2 * source.size());
  std::uint64_t letters = 0;
  const std::size_t w = k.fn(odd, source.data(), source.size(), out.data(), &letters);
  ASSERT_EQ(w, want_w) << k.name;
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(w), want_out.begin())) << k.name;
  EXPECT_EQ(letters, want_letters) << k.name;
}

std::array<std::uint64_t, 256> Count(const std::uint8_t* data, std::size_t n) {
  std::array<std::uint64_t, 256> h{};
  for (std::size_t i = 0; i < n; ++i) ++h[data[i]];
  return h;
}

TEST_P(HistogramKernel, CountInFullAndAccumulate) {
  const Bytes source = MixedBytes(300000, 3);
  const auto& k = GetParam();
  for (std::size_t n : Lengths()) {
    const std::size_t offset = n % 29;
    std::array<std::uint64_t, 256> h{};
    h[0xE0] = 1000;  // added to, never cleared
    k.fn(source.data() + offset, n, h);
    auto want = Count(source.data() + offset, n);
    want[0xE0] += 1000;
    ASSERT_EQ(h, want) << k.name << " n=" << n;
  }
  // Runs of one value broken by another byte at every position of a
  // 32-byte step.
  for (std::size_t pos = 0; pos < 64; ++pos) {
    Bytes runs(4096 + pos, 0x41);
    runs[pos] = 0xE0;
    runs[runs.size() - 1 - pos / 2] = 0x00;
    std::array<std::uint64_t, 256> h{};
    k.fn(runs.data(), runs.size(), h);
    ASSERT_EQ(h, Count(runs.data(), runs.size())) << k.name << " pos " << pos;
  }
  // One value many times: no wrap at 256 or at any small width.
  const Bytes same(70000, 0xE0);
  std::array<std::uint64_t, 256> h{};
  k.fn(same.data(), same.size(), h);
  EXPECT_EQ(h[0xE0], 70000u) << k.name;
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), std::uint64_t{0}), 70000u) << k.name;
}

// The buckets from 0x80 up gain the reference counts; the rest keep the
// marker each started with.
std::array<std::uint64_t, 256> Marked() {
  std::array<std::uint64_t, 256> h{};
  for (std::size_t b = 0; b < 256; ++b) h[b] = 1000 + b;
  return h;
}

void ExpectHighCounts(const KernelEntry<HistogramFn>& k, const std::uint8_t* data, std::size_t n,
                      const std::string& what) {
  std::array<std::uint64_t, 256> h = Marked();
  k.fn(data, n, h);
  std::array<std::uint64_t, 256> want = Marked();
  const auto full = Count(data, n);
  for (std::size_t b = 0x80; b < 256; ++b) want[b] += full[b];
  ASSERT_EQ(h, want) << k.name << " " << what << " n=" << n;
}

Bytes HighUniform(std::size_t n, unsigned seed) {
  Bytes b = MixedBytes(n, seed);
  for (auto& x : b) x |= 0x80;
  return b;
}

TEST_P(HighHistogramKernel, CountTheHighBytesAndLeaveTheRest) {
  struct Source {
    const char* what;
    Bytes data;
  };
  const Source sources[] = {
      {"mixed", MixedBytes(300000, 5)},
      {"all ASCII", [] {
         Bytes b = MixedBytes(300000, 6);
         for (auto& x : b) x &= 0x7F;
         return b;
       }()},
      {"all high", HighUniform(300000, 7)},
      {"one high byte", Bytes(300000, 0xE0)},
      {"one ASCII byte", Bytes(300000, 'a')},
      {"text", Text(300000, 1, 8)},
  };
  const auto& k = GetParam();
  for (const auto& src : sources) {
    for (std::size_t n : Lengths()) {
      for (std::size_t offset : {std::size_t{0}, n % 29 + 1, std::size_t{63}}) {
        ExpectHighCounts(k, src.data.data() + offset, n, std::string(src.what) + " +" + std::to_string(offset));
      }
    }
  }
}

TEST_P(HighHistogramKernel, RunsBrokenAtEveryPosition) {
  // A run of one high value (and one of ASCII) broken by another byte at every
  // position of a 64-byte step, in inputs long enough for the block paths.
  const auto& k = GetParam();
  for (std::uint8_t value : {std::uint8_t{0xE0}, std::uint8_t{0x41}}) {
    for (std::uint8_t breaker : {std::uint8_t{0x00}, std::uint8_t{0x41}, std::uint8_t{0xB1}, std::uint8_t{0xE1}}) {
      if (breaker == value) continue;
      for (std::size_t pos = 0; pos < 130; ++pos) {
        Bytes runs(4096 + pos, value);
        runs[pos] = breaker;
        runs[runs.size() - 1 - pos / 2] = breaker;
        ExpectHighCounts(k, runs.data(), runs.size(), "run " + std::to_string(value) + " broken at " +
                                                          std::to_string(pos) + " by " + std::to_string(breaker));
      }
    }
  }
  // Long enough to fill the staging buffer many times over, with each kind
  // of block in turn.
  Bytes blocks;
  const Bytes high = HighUniform(5000, 9);
  for (int round = 0; round < 40; ++round) {
    blocks.insert(blocks.end(), high.begin(), high.begin() + 97 * round);
    blocks.insert(blocks.end(), static_cast<std::size_t>(64 * round + 13), 0xC8);
    blocks.insert(blocks.end(), static_cast<std::size_t>(31 * round), 'z');
  }
  ExpectHighCounts(k, blocks.data(), blocks.size(), "blocks");
  // One value many times: no wrap at 256 or at any small width.
  const Bytes same(70000, 0xE0);
  std::array<std::uint64_t, 256> h{};
  k.fn(same.data(), same.size(), h);
  EXPECT_EQ(h[0xE0], 70000u) << k.name;
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), std::uint64_t{0}), 70000u) << k.name;
}

TEST_P(HighHistogramKernel, DetectionAgreesWithTheFullCount) {
  const Bytes sources[] = {MixedBytes(100000, 10), Text(100000, 0, 11), Text(100000, 2, 12), Text(100000, 3, 13),
                           Text(100000, 5, 14)};
  const auto& k = GetParam();
  for (const auto& data : sources) {
    for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{1000}, data.size()}) {
      std::array<std::uint64_t, 256> full{};
      AccumulateHistogram(data.data(), n, full);
      std::array<std::uint64_t, 256> high{};
      k.fn(data.data(), n, high);
      EXPECT_EQ(DetectCharset(high), DetectCharset(full)) << k.name << " n=" << n;
    }
  }
}

int Detect(const Bytes& data) {
  std::array<std::uint64_t, 256> h{};
  AccumulateHighHistogram(data.data(), data.size(), h);
  return DetectCharset(h);
}

Bytes Repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Detection, Cases) {
  struct Case {
    const char* what;
    Bytes data;
    int want;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"no high byte", Bytes(5000, 'a'), 0},
      {"0xB1 once: Latin-4", Join({Repeat(100, 'x'), {0xB1}}), 5},
      {"0xC8 and 0xE8: rows 4 and 5 tie, 4 wins", {0xC8, 'a', 0xE8}, 4},
      {"0xDE once: rows 3, 4, 5 tie, 3 wins", {0xDE}, 3},
      {"256 x 0xE0 is counted in full", Repeat(256, 0xE0), 4},
      {"257 x 0xE0", Repeat(257, 0xE0), 4},
      {"100000 x 0xE0", Repeat(100000, 0xE0), 4},
      {"high bytes that are no letter anywhere", {0x81, 0x83, 0xFF, 0xA0}, 0},
      {"770 letters", {0x8F, 0x80, 0x85}, 2},
      {"one more 771 letter than 772", Join({Repeat(2, 0xB5), Repeat(3, 0xDC)}), 3},
      {"equal 772 and 771 letters go to 772", Join({Repeat(3, 0xB5), Repeat(3, 0xDC)}), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Detect(c.data), c.want) << c.what;
}

TEST(Detection, LowBytesNeverMatter) {
  std::array<std::uint64_t, 256> h{};
  for (int b = 0; b < 0x80; ++b) h[b] = 1ull << 40;
  EXPECT_EQ(DetectCharset(h), 0);
  h[0xDD] = 1;  // 771 ą
  EXPECT_EQ(DetectCharset(h), 3);
}

TEST(Detection, SharedCodesScoreEveryRow) {
  // 0xDE counts for rows 3, 4 and 5; one more 0xCC (Latin-4 Ė) tips it to 5.
  std::array<std::uint64_t, 256> h{};
  h[0xDE] = 1ull << 33;
  h[0xCC] = 1;
  EXPECT_EQ(DetectCharset(h), 5);
  // Counts beyond 32 bits still compare in full.
  h = {};
  h[0xB5] = (1ull << 32) + 1;  // row 1
  h[0xDC] = 1ull << 32;        // row 3
  EXPECT_EQ(DetectCharset(h), 1);
}

INSTANTIATE_TEST_SUITE_P(Kernels, TranslateKernel, ::testing::ValuesIn(TranslateKernels()),
                         KernelParamName<TranslateFn>);
INSTANTIATE_TEST_SUITE_P(Kernels, Utf8Kernel, ::testing::ValuesIn(EncodeUtf8Kernels()),
                         KernelParamName<EncodeUtf8Fn>);
INSTANTIATE_TEST_SUITE_P(Kernels, HistogramKernel, ::testing::ValuesIn(HistogramKernels()),
                         KernelParamName<HistogramFn>);
INSTANTIATE_TEST_SUITE_P(Kernels, HighHistogramKernel, ::testing::ValuesIn(HighHistogramKernels()),
                         KernelParamName<HistogramFn>);

}  // namespace
}  // namespace vesmira
