// Every kernel family against plain reference loops: all byte values, every
// pair of charsets, random UTF-8 (valid and broken) cut at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/transcode/transcode_kernels.h"

namespace vesmira::transcode {
namespace {

// What each kernel must do, one byte or character at a time.
// Reads the charsets themselves, not the kernel's tables.
std::size_t RefMap8(Charset from, Charset to, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  // The reference stops at the first byte whose source character is undefined or has no byte in
  // the target, and returns that byte's index; out holds only the bytes before it, and n means the
  // whole run mapped.
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t cp = DecodeTable(from)[in[i]];
    // A byte marked kUndefinedChar in the source table and a negative EncodeChar answer both end
    // the run, so the kernel must stop on either.
    const int b = cp == kUndefinedChar ? -1 : EncodeChar(to, cp);
    if (b < 0) return i;
    out[i] = static_cast<std::uint8_t>(b);
  }
  return n;
}

// Each byte emits m.len of its bytes from m.seq, lowest byte first: with len 2 and seq 0x85C4 it
// writes C4 then 85. The return value counts input consumed, and *written counts output bytes.
std::size_t RefToUtf8(const ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                      std::size_t* written) {
  std::size_t w = 0, i = 0;
  // A zero length in the map is the stop signal, checked before any byte of that character is
  // written.
  for (; i < n && m.len[in[i]]; ++i)
    for (unsigned k = 0; k < m.len[in[i]]; ++k) out[w++] = static_cast<std::uint8_t>(m.seq[in[i]] >> (8 * k));
  *written = w;
  return i;
}

// Length of the valid character at p, 0 when invalid or cut.
std::size_t RefCharLength(const std::uint8_t* p, std::size_t avail) {
  // Needs avail of at least 1, since p[0] is read unconditionally; the lead byte chooses the
  // length and the payload bits to keep.
  const unsigned b = p[0];
  std::size_t len;
  char32_t cp;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
  else return 0;
  // A lead byte whose continuation bytes run past avail counts as cut and gets length 0, so the
  // caller stops before it.
  if (len > avail) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // The table is indexed by length and rejects overlong forms: C0 AF decodes to 0x2F, which is
  // below 0x80, so it gets 0. F4 90 80 80 gives 0x110000 and is rejected as too big, and ED A0 80
  // gives 0xD800 and is rejected as a surrogate. Lead bytes F5 to F7 pass the mask test and fail
  // here on the upper bound.
  const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Returns the length of the longest valid prefix, which is n only when every character is whole
// and valid.
std::size_t RefValidate(const std::uint8_t* in, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = RefCharLength(in + i, n - i);
    if (!len) break;
    i += len;
  }
  return i;
}

// Reads the charset itself, not the kernel's tables.
std::size_t RefFromUtf8(Charset to, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                        std::size_t* written) {
  // ASCII is copied as it stands, two- and three-byte characters are decoded and encoded into the
  // target, and the return value counts input consumed.
  std::size_t i = 0, w = 0;
  while (i < n) {
    const std::size_t len = RefCharLength(in + i, n - i);
    if (len == 1) {
      out[w++] = in[i++];
      continue;
    }
    // Only two- and three-byte characters are converted, so a four-byte character ends the run
    // just as an invalid or cut one does.
    if (len != 2 && len != 3) break;
    char32_t cp = in[i] & (len == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (in[i + k] & 0x3Fu);
    // Three-byte characters outside [kThreeFirst, kThreeEnd) stop the run before EncodeChar is
    // asked about them.
    if (len == 3 && (cp < kThreeFirst || cp >= kThreeEnd)) break;
    const int b = EncodeChar(to, cp);
    if (b < 0) break;
    out[w++] = static_cast<std::uint8_t>(b);
    i += len;
  }
  *written = w;
  return i;
}

}  // namespace

// Found by argument lookup, this lets gtest print a kernel family by its name in failure messages
// and parameter listings.
void PrintTo(const Kernels& k, std::ostream* os) { *os << k.name; }

namespace {

// Every TEST_P below runs once per family; SetUp skips a family the processor cannot run rather
// than failing it.
class Kernel : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this processor lacks the " << GetParam().name << " kernels";
  }
};

// Gathers the 8-bit charsets in enum order; the tests use this list both as sources and as
// targets.
std::vector<Charset> EightBit() {
  std::vector<Charset> v;
  for (int c = 0; c < kCharsetKinds; ++c)
    if (IsEightBit(static_cast<Charset>(c))) v.push_back(static_cast<Charset>(c));
  return v;
}

// Text with every byte value, runs of ASCII, and each slow byte at many
// places relative to the vector width.
std::vector<std::uint8_t> AllBytesText(std::mt19937& rng, std::size_t n) {
  // About a third of the bytes are random and the rest are lowercase letters; then byte value i
  // goes at offset 3i, so with n=1000 all 256 values appear, the last at offset 765.
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() & 0xFF : 'a' + rng() % 26);
  for (std::size_t i = 0; i < 256 && i * 3 < n; ++i) v[i * 3] = static_cast<std::uint8_t>(i);
  return v;
}

TEST_P(Kernel, Map8EveryPairEveryByte) {
  std::mt19937 rng(1);
  for (Charset from : EightBit()) {
    for (Charset to : EightBit()) {
      const Map8 m = MakeMap8(from, to);
      const auto text = AllBytesText(rng, 1000);
      // Starts from 0 to 63 in steps of 7 shift the text against alignment. The outputs have 64
      // spare bytes, and only the first a bytes are compared, since nothing fixes what lies past
      // the stop.
      for (std::size_t start = 0; start < 70; start += 7) {
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{64}, std::size_t{200},
                              text.size() - start}) {
          std::vector<std::uint8_t> want(n + 64), got(n + 64);
          const std::size_t a = RefMap8(from, to, text.data() + start, n, want.data());
          const std::size_t b = GetParam().map8(m, text.data() + start, n, got.data());
          ASSERT_EQ(a, b) << CanonicalName(from) << "->" << CanonicalName(to) << " at " << start << " n " << n;
          ASSERT_EQ(0, std::memcmp(want.data(), got.data(), a));
        }
      }
      // All bytes that go fast, in one long run.
      std::vector<std::uint8_t> fast;
      // Nine copies of every byte that is not marked slow form one run, which map8 must consume
      // entirely and map as the reference does.
      for (int r = 0; r < 9; ++r)
        for (int x = 0; x < 256; ++x)
          if (!m.slow[static_cast<std::size_t>(x)]) fast.push_back(static_cast<std::uint8_t>(x));
      std::vector<std::uint8_t> want(fast.size()), got(fast.size());
      ASSERT_EQ(GetParam().map8(m, fast.data(), fast.size(), got.data()), fast.size());
      RefMap8(from, to, fast.data(), fast.size(), want.data());
      ASSERT_EQ(want, got) << CanonicalName(from) << "->" << CanonicalName(to);
    }
  }
}

// The defined bytes are repeated five times and shuffled, giving long runs with no stop; the
// random text adds undefined bytes that end runs early.
TEST_P(Kernel, ToUtf8EveryCharsetEveryByte) {
  std::mt19937 rng(2);
  for (Charset from : EightBit()) {
    const ToUtf8 m = MakeToUtf8(from);
    std::vector<std::uint8_t> defined;
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < 256; ++x)
        if (m.len[static_cast<std::size_t>(x)]) defined.push_back(static_cast<std::uint8_t>(x));
    std::shuffle(defined.begin(), defined.end(), rng);
    const std::vector<std::uint8_t> text = AllBytesText(rng, 2000);
    const std::vector<std::uint8_t>* sources[] = {&defined, &text};
    for (const auto* src : sources) {
      for (std::size_t start = 0; start < 40; start += 3) {
        // Each pass covers the whole tail from start, so the stop position comes from the content
        // and not from n.
        const std::size_t n = src->size() - start;
        std::vector<std::uint8_t> want(3 * n + 8), got(3 * n + 8);
        std::size_t ww = 0, gw = 0;
        const std::size_t a = RefToUtf8(m, src->data() + start, n, want.data(), &ww);
        const std::size_t b = GetParam().to_utf8(m, src->data() + start, n, got.data(), &gw);
        ASSERT_EQ(a, b) << CanonicalName(from) << " at " << start;
        ASSERT_EQ(ww, gw);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), ww)) << CanonicalName(from);
      }
    }
  }
}

// Random UTF-8: characters of every length, Lithuanian letters often, and
// now and then a fault (lone continuation, overlong, surrogate, too big, cut).
std::vector<std::uint8_t> RandomUtf8(std::mt19937& rng, std::size_t chars, bool faults) {
  std::vector<std::uint8_t> v;
  // Encodes a code point by its range into one to four bytes.
  auto put = [&](char32_t cp) {
    if (cp < 0x80) v.push_back(static_cast<std::uint8_t>(cp));
    else if (cp < 0x800) v.insert(v.end(), {static_cast<std::uint8_t>(0xC0 | (cp >> 6)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))});
    else if (cp < 0x10000) v.insert(v.end(), {static_cast<std::uint8_t>(0xE0 | (cp >> 12)), static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))});
    else v.insert(v.end(), {static_cast<std::uint8_t>(0xF0 | (cp >> 18)), static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)), static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))});
  };
  const char32_t letters[] = {0x104, 0x10C, 0x118, 0x116, 0x12E, 0x160, 0x172, 0x16A, 0x17D,
                              0x105, 0x10D, 0x119, 0x117, 0x12F, 0x161, 0x173, 0x16B, 0x17E, 0xE4, 0x201E, 0x20AC,
                              0x201C, 0x2013, 0x2019, 0x2022, 0x2116, 0x2122, 0x2500, 0x2524, 0x2593,
                              0x25A0, 0x1FFF, 0x2000, 0x27FF, 0x2800, 0x2219, 0x221A, 0x2320};
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0x80}, {0xBF}, {0xC0, 0xAF}, {0xC1, 0xBF}, {0xE0, 0x80, 0xAF}, {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80},
      {0xF8}, {0xFF}, {0xE2, 0x82}, {0xF0, 0x9F}, {0xC4}, {0xF0, 0x80, 0x80, 0x80}};
  for (std::size_t c = 0; c < chars; ++c) {
    // A roll under 3 inserts a fault only when faults is set, otherwise it falls into ASCII. Rolls
    // up to 54 give ASCII, 55 to 79 the listed letters, 80 to 89 other two-byte characters, 90 to
    // 96 three-byte characters other than surrogates, and 97 to 99 four-byte characters.
    const unsigned r = rng() % 100;
    if (faults && r < 3) {
      const auto& b = bad[rng() % bad.size()];
      v.insert(v.end(), b.begin(), b.end());
    } else if (r < 55) put('a' + rng() % 26);
    else if (r < 80) put(letters[rng() % std::size(letters)]);
    else if (r < 90) put(0x80 + rng() % 0x780);
    else if (r < 97) { char32_t cp; do cp = 0x800 + rng() % 0xF800; while (cp >= 0xD800 && cp < 0xE000); put(cp); }
    else put(0x10000 + rng() % 0x100000);
  }
  return v;
}

TEST_P(Kernel, Utf8ValidValidAndBrokenEveryLength) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    const auto text = RandomUtf8(rng, 600, round % 2 == 1);
    // The step is 1 up to n=101 and 38 after that, so every short prefix is checked and longer
    // ones are sampled, many ending mid-character.
    for (std::size_t n = 0; n <= text.size(); n += 1 + (n > 100 ? 37 : 0)) {
      ASSERT_EQ(RefValidate(text.data(), n), GetParam().validate_utf8(text.data(), n)) << "round " << round << " n " << n;
    }
  }
}

// Each fault at every place across two vector widths, in ASCII and in letters.
TEST_P(Kernel, Utf8EveryFaultAtEveryPlace) {
  // Not every entry is invalid (E2 84 A2 decodes to U+2122); each is judged by the reference
  // functions, not assumed to be a fault.
  const std::vector<std::string> faults = {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                           "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x80\x80\x80", "\xF8",
                                           "\xFF", "\xE2\x82", "\xE2\x82" "a", "\xF0\x9F\x98", "\xC4", "\xC4" "a",
                                           "\xE2\x82\xAC\x80", "\xF5\x80\x80\x80", "\xE2\x80",
                                           "\xE2\x80" "a", "\xE2\x80\xC4\x85", "\xE2\xA0\x80", "\xE2\x9F\xBF",
                                           "\xE2\x84\xA2", "\xE2\x80\x9E", "\xE2\xC0\x80", "\xE3\x80\x80"};
  const FromUtf8 m = MakeFromUtf8(Charset::kWindows1257);
  // The fills are one-, two- and three-byte characters, so a fault follows characters of each
  // length.
  for (const std::string fill : {"a", "\xC4\x85", "\xE2\x80\x9C"}) {
    for (const auto& f : faults) {
      for (std::size_t at = 0; at < 70; ++at) {
        std::string s;
        while (s.size() < at) s += fill;
        // With fill C4 85 and at=1, only C4 remains, so a cut character sits right before the
        // fault.
        s = s.substr(0, at);  // may cut a letter: a fault of its own
        s += f;
        while (s.size() < 140) s += fill;
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        ASSERT_EQ(RefValidate(p, s.size()), GetParam().validate_utf8(p, s.size())) << at;
        // This prefix ends just after the fault, so the fault is also tested at the very end of
        // the input.
        ASSERT_EQ(RefValidate(p, at + f.size()), GetParam().validate_utf8(p, at + f.size())) << at;
        std::vector<std::uint8_t> a(s.size()), b(s.size());
        std::size_t wa = 0, wb = 0;
        ASSERT_EQ(RefFromUtf8(Charset::kWindows1257, p, s.size(), a.data(), &wa), GetParam().from_utf8(m, p, s.size(), b.data(), &wb)) << at << " " << testing::PrintToString(fill) << " " << testing::PrintToString(f);
        ASSERT_EQ(wa, wb);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), wa));
      }
    }
  }
}

TEST_P(Kernel, CountLinesEveryLengthAndPlace) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> text(300);
  // About a quarter of the bytes are newlines. 0x8A shares its low seven bits with '\n', so a
  // count that ignores the top bit would come out too high.
  for (auto& b : text) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? '\n' : rng() % 5 == 0 ? 0x8A : rng());
  // Starts from 0 to 39 shift alignment; lengths grow by 1 + n/8, so all short lengths and a
  // spread of long ones are counted.
  for (std::size_t start = 0; start < 40; ++start)
    for (std::size_t n = 0; start + n <= text.size(); n += 1 + n / 8)
      ASSERT_EQ(GetParam().count_lines(text.data() + start, n),
                static_cast<std::size_t>(std::count(text.begin() + start, text.begin() + start + n, '\n')))
          << start << " " << n;
}

TEST_P(Kernel, FromUtf8EveryCharsetRandomText) {
  std::mt19937 rng(4);
  for (Charset to : EightBit()) {
    const FromUtf8 m = MakeFromUtf8(to);
    for (int round = 0; round < 8; ++round) {
      const auto text = RandomUtf8(rng, 700, round % 2 == 1);
      // Random starts often land inside a multi-byte character, so input may begin with a
      // continuation byte, on which both sides must agree.
      for (std::size_t start = 0; start < text.size(); start += 1 + rng() % 50) {
        const std::size_t n = text.size() - start;
        std::vector<std::uint8_t> want(n + 64), got(n + 64);
        std::size_t ww = 0, gw = 0;
        const std::size_t a = RefFromUtf8(to, text.data() + start, n, want.data(), &ww);
        const std::size_t b = GetParam().from_utf8(m, text.data() + start, n, got.data(), &gw);
        ASSERT_EQ(a, b) << CanonicalName(to) << " start " << start;
        ASSERT_EQ(ww, gw);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), ww));
      }
    }
  }
}

// Creates one instance per family, named by the family's name so a test filter can pick one.
INSTANTIATE_TEST_SUITE_P(Families, Kernel, ::testing::ValuesIn(TranscodeKernelFamilies().begin(),
                                                               TranscodeKernelFamilies().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KernelChoice, ForcedByName) {
  // The process's choice is made once; the name it gives is one of the families.
  bool found = false;
  // Whatever family the process picked, its name must equal the name of one listed family.
  for (const auto& k : TranscodeKernelFamilies()) found |= std::string(k.name) == ActiveTranscodeKernels().name;
  EXPECT_TRUE(found);
  // When VESMIRA_KERNEL is set, the active family must carry exactly that name.
  if (const char* forced = std::getenv("VESMIRA_KERNEL")) {
    EXPECT_STREQ(ActiveTranscodeKernels().name, forced);
  }
}

}  // namespace
}  // namespace vesmira::transcode
