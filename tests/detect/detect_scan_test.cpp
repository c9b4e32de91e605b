// The detector's scan over long inputs: a NUL or a control late in a long
// text, the byte masks of every kernel family against the portable ones, and
// files read through DetectInput, 4 GiB among them.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "conversion/files/detect_file.h"
#include "conversion/detect/detector.h"
#include "platform/file_io.h"
#include "tests/detect/detect_support.h"

namespace vesmira {

void PrintTo(const KernelEntry<detect_internal::ScanKernel>& k, std::ostream* os) { *os << k.name; }

namespace {

namespace fs = std::filesystem;
using detect_test::Detect;
using detect_test::Encode;
using detect_test::Kind;
using detect_test::kLithuanian;
using detect_test::Utf16;

// Past the first quarter million letters the pass samples chunks for the
// statistics but still looks at every byte for NULs: one NUL anywhere later,
// at any place in a chunk or a block, makes the file binary data.
TEST(Detector, ANulLateInALongTextIsStillSeen) {
  std::string text;
  const std::string line = Encode(Charset::kWindows1257, U"Žąsys skrenda į pietus, o ūkininkas džiaugiasi.\r\n");
  while (text.size() < (std::size_t{4} << 20)) text += line;
  ASSERT_EQ(Detect(text).charset, Charset::kWindows1257);
  const std::size_t late = std::size_t{3} << 20;
  for (std::size_t at : {late, late + 1, late + 63, late + 64, late + 255, late + 256 + 31, text.size() - 1}) {
    std::string bad = text;
    bad[at] = '\0';
    for (std::size_t block : {bad.size(), std::size_t{100003}, std::size_t{4096}}) {
      Detector det;
      for (std::size_t i = 0; i < bad.size(); i += block)
        det.Feed(reinterpret_cast<const std::uint8_t*>(bad.data()) + i, std::min(block, bad.size() - i));
      const Detection d = det.Finish();
      EXPECT_EQ(d.kind, Kind::kUnknown) << "NUL at " << at << ", blocks of " << block;
      EXPECT_EQ(d.reason, "binary data");
    }
  }
}

// The same for every control byte and every byte that merely looks like one:
// late in a long text, one in 32 bytes replaced makes it binary data only
// when the byte is a control (tabs, line ends, form feed and the DOS end are text).
TEST(Detector, LateControlsAreCountedByValue) {
  std::string text;
  const std::string line = Encode(Charset::kWindows1257, U"Žąsys skrenda į pietus, o ūkininkas džiaugiasi.\r\n");
  while (text.size() < (std::size_t{4} << 20)) text += line;
  for (int v = 1; v < 0x80; ++v) {
    const bool control = (v < 0x20 && !((v >= 0x09 && v <= 0x0D) || v == 0x1A)) || v == 0x7F;
    if (!control && v >= 0x20) continue;  // printable: nothing to see
    std::string bad = text;
    for (std::size_t at = std::size_t{1} << 20; at < bad.size(); at += 32) bad[at] = static_cast<char>(v);
    const Detection d = Detect(bad);
    EXPECT_EQ(d.kind == Kind::kUnknown && d.reason == "binary data", control) << "byte " << v;
  }
}

TEST(Detector, TheByteMasksMatchThePortableOnes) {
  std::mt19937 rng(10);
  std::uint8_t block[64];
  for (int round = 0; round < 2000; ++round) {
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    if (round < 256)  // every value in every lane once
      for (int i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(round + i);
    const auto fast = detect_internal::Masks64(block), plain = detect_internal::Masks64Portable(block);
    EXPECT_EQ(fast.high, plain.high);
    EXPECT_EQ(fast.nul, plain.nul);
    EXPECT_EQ(fast.control, plain.control);
  }
}

// Each family of the scan, as a test of its own; one this processor lacks is
// reported as skipped, by name, never as passed.
class ScanFamily : public testing::TestWithParam<KernelEntry<detect_internal::ScanKernel>> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this processor lacks the " << GetParam().name << " scan";
  }
};

TEST_P(ScanFamily, MasksMatchThePlainOnes) {
  std::mt19937 rng(11);
  std::uint8_t block[64];
  for (int round = 0; round < 2000; ++round) {
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    if (round < 256)  // every value in every lane once
      for (int i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(round + i);
    EXPECT_EQ(GetParam().fn.masks(block), detect_internal::Masks64Portable(block)) << "round " << round;
  }
}

// Long inputs reach past the first quarter million high bytes into the
// sampled part; fed whole and in odd blocks, every family gives the portable
// scan's answer to the last digit.
TEST_P(ScanFamily, AnswersAsThePortableScan) {
  const std::string line = Encode(Charset::kWindows1257, U"Žąsys skrenda į pietus, o ūkininkas džiaugiasi.\r\n");
  std::string text;
  while (text.size() < (std::size_t{4} << 20)) text += line;
  // One control more than binary data needs, each at another place in its
  // chunk, with look-alikes that are text between them: a control missed or
  // a look-alike counted changes the answer.
  std::string controls = text;
  const std::size_t needed = 3 + controls.size() / 64;
  for (std::size_t k = 0, at = 7; k < needed; ++k, at += 63) {
    controls[at] = k % 2 ? '\x01' : '\x7F';
    controls[at + 31] = "\x0B\x0C\x1A"[k % 3];
  }
  std::string utf8;
  while (utf8.size() < (std::size_t{3} << 20)) utf8 += "\xC5\xBD\xC4\x85sys skrenda \xC4\xAF pietus. ";
  std::string broken = utf8;
  broken[(std::size_t{2} << 20) + 5] = '\xFF';
  std::string utf16;
  while (utf16.size() < (std::size_t{1} << 20)) utf16 += Utf16(kLithuanian, false);
  std::mt19937 rng(12);
  std::string noise(std::size_t{1} << 20, '\0');
  for (auto& b : noise) b = static_cast<char>(rng());
  const struct {
    const char* name;
    const std::string& bytes;
  } inputs[] = {{"Windows-1257", text}, {"controls", controls}, {"UTF-8", utf8},
                {"broken UTF-8", broken}, {"UTF-16LE", utf16}, {"noise", noise}};
  auto detect = [](std::string_view family, const std::string& bytes, std::size_t block) {
    Detector det(family);
    for (std::size_t i = 0; i < bytes.size(); i += block)
      det.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, std::min(block, bytes.size() - i));
    return det.Finish();
  };
  for (const auto& in : inputs) {
    for (std::size_t block : {in.bytes.size(), std::size_t{100003}, std::size_t{4097}}) {
      SCOPED_TRACE(std::string(in.name) + ", blocks of " + std::to_string(block));
      const Detection want = detect("portable", in.bytes, block), got = detect(GetParam().family, in.bytes, block);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.charset, want.charset);
      EXPECT_EQ(got.reason, want.reason);
      EXPECT_EQ(got.confidence, want.confidence);
      EXPECT_EQ(got.evidence, want.evidence);
      EXPECT_EQ(got.margin, want.margin);
      ASSERT_EQ(got.ranked.size(), want.ranked.size());
      for (std::size_t k = 0; k < got.ranked.size(); ++k) {
        EXPECT_EQ(got.ranked[k].charset, want.ranked[k].charset) << k;
        EXPECT_EQ(got.ranked[k].score, want.ranked[k].score) << k;
      }
    }
  }
  // A NUL late in the text, at every place of a 256-byte step: binary data.
  for (std::size_t at = (std::size_t{3} << 20) + 1000; at < (std::size_t{3} << 20) + 1256; ++at) {
    const char was = std::exchange(text[at], '\0');
    EXPECT_EQ(detect(GetParam().family, text, text.size()).reason, "binary data") << "NUL at " << at;
    text[at] = was;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ScanFamily,
                         testing::ValuesIn(detect_internal::ScanKernels().begin(), detect_internal::ScanKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// A sparse 4 GiB file (NUL bytes) whose only byte above ASCII is the last:
// read through to the end in constant memory, answered as binary data.
TEST(DetectInput, FourGibibyteSparseFileInConstantMemory) {
  const fs::path dir = fs::temp_directory_path() / ("vesmira-detect-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / "sparse.bin";
  {
    std::ofstream f(file, std::ios::binary);
    f.seekp((std::int64_t{4} << 30) - 1);
    f.put('\xFE');
    ASSERT_TRUE(f.good());
  }
  ASSERT_EQ(fs::file_size(file), std::uintmax_t{4} << 30);
#if !defined(_WIN32)
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
#endif
  platform::InputFile in;
  std::string reason;
  ASSERT_TRUE(in.Open(file.string(), &reason)) << reason;
  Detection d;
  ASSERT_TRUE(DetectInput(in, &d, &reason)) << reason;
  in.Close();  // Windows removes no open file
  fs::remove_all(dir);
  EXPECT_EQ(d.kind, Kind::kUnknown);
  EXPECT_EQ(d.reason, "binary data");
#if !defined(_WIN32)
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
#endif
}

TEST(DetectInput, AFileOfTextEndingInTheOnlyLithuanianLetter) {
  const fs::path dir = fs::temp_directory_path() / ("vesmira-detect-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / "text.txt";
  {
    std::ofstream f(file, std::ios::binary);
    for (int i = 0; i < 200000; ++i) f << "ascii text line " << i << "\n";
    f << "Pabaiga: \xC5\xBE";  // UTF-8 "ž" as the last two bytes
  }
  platform::InputFile in;
  std::string reason;
  ASSERT_TRUE(in.Open(file.string(), &reason)) << reason;
  Detection d;
  ASSERT_TRUE(DetectInput(in, &d, &reason)) << reason;
  in.Close();  // Windows removes no open file
  fs::remove_all(dir);
  EXPECT_EQ(d.kind, Kind::kCharset);
  EXPECT_EQ(d.charset, Charset::kUtf8);
}

}  // namespace
}  // namespace vesmira
