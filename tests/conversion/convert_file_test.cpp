#include "conversion/convert_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <iterator>
#include <thread>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "conversion/catalogue.h"
#include "tests/conversion/test_support.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::ReferenceConvert;
using test::TempDir;
using test::WriteBytes;

TEST(ConvertFile, EveryPairOfCharsetsMatchesThePlainScan) {
  TempDir dir;
  const std::string input = dir.File("in.txt");
  const std::string fixture = test::Fixture();
  WriteBytes(input, fixture);
  for (int from = 0; from < kInputCharsetCount; ++from) {
    for (int to = 0; to < kCharsetCount; ++to) {
      for (const bool bom : {true, false}) {
        if (to != kUtf8 && !bom) continue;
        SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to) + (bom ? "" : " no BOM"));
        const std::string output = dir.File("out.txt");
        const ConvertResult r = ConvertFile(input, output, {from, to, bom});
        ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
        const auto expected = ReferenceConvert(fixture, from, to, bom);
        EXPECT_EQ(ReadBytes(output), expected.bytes);
        EXPECT_EQ(r.letters, expected.letters);
      }
    }
  }
  EXPECT_EQ(ReadBytes(input), fixture);
}

TEST(ConvertFile, EmptyInputGivesEmptyOutputOrTheByteOrderMarkAlone) {
  TempDir dir;
  WriteBytes(dir.File("empty"), "");
  ConvertResult r = ConvertFile(dir.File("empty"), dir.File("a"), {4, 1, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(r.letters, 0u);
  EXPECT_EQ(ReadBytes(dir.File("a")), "");
  r = ConvertFile(dir.File("empty"), dir.File("b"), {4, 6, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(ReadBytes(dir.File("b")), "\xEF\xBB\xBF");
  r = ConvertFile(dir.File("empty"), dir.File("c"), {4, 6, false});
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(ReadBytes(dir.File("c")), "");
}

TEST(ConvertFile, ZeroBytesSurviveEightBitOutputAndVanishFromUtf8) {
  TempDir dir;
  const std::string input("a\0\xE0\0\r\n", 6);
  WriteBytes(dir.File("in"), input);
  ASSERT_EQ(ConvertFile(dir.File("in"), dir.File("8"), {4, 1, true}).status, ConvertStatus::kOk);
  EXPECT_EQ(ReadBytes(dir.File("8")), std::string("a\0\xD0\0\r\n", 6));
  ASSERT_EQ(ConvertFile(dir.File("in"), dir.File("u"), {4, 6, false}).status, ConvertStatus::kOk);
  EXPECT_EQ(ReadBytes(dir.File("u")), "a\xC4\x85\r\n");
}

// A byte that is no letter of the input charset stays what it is: in code
// page 775 the frame piece 0xC8 is not "Č", and each letter counts once.
TEST(ConvertFile, Utf8FromAnotherCharsetMapsLettersDirectlyAndCountsOnce) {
  TempDir dir;
  WriteBytes(dir.File("in"), "\xB5\xC0\xC8");
  const ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), {1, 6, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(r.letters, 1u);
  EXPECT_EQ(ReadBytes(dir.File("out")), "\xEF\xBB\xBF\xC4\x84");
}

TEST(ConvertFile, InPlaceReplacesTheInput) {
  TempDir dir;
  const std::string fixture = test::Fixture();
  WriteBytes(dir.File("f"), fixture);
  const ConvertResult r = ConvertFile(dir.File("f"), dir.File("f"), {5, 6, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
  EXPECT_EQ(ReadBytes(dir.File("f")), ReferenceConvert(fixture, 5, 6).bytes);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"f"}));
}

// Sizes that end just before, on and after block boundaries, with letters
// straddling them, so the block loop can neither drop nor repeat a byte.
TEST(ConvertFile, FilesAcrossBlockBoundariesConvertWhole) {
  TempDir dir;
  std::mt19937 random(7);
  for (const std::size_t size : {kConvertBlockSize - 1, kConvertBlockSize, kConvertBlockSize + 1,
                                 3 * kConvertBlockSize + 12345}) {
    std::string data(size, 'x');
    for (auto& ch : data) ch = static_cast<char>(random() & 0xFF);
    WriteBytes(dir.File("in"), data);
    for (const int to : {1, 6}) {
      SCOPED_TRACE(std::to_string(size) + " to " + std::to_string(to));
      const ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), {4, to, true});
      ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
      const auto expected = ReferenceConvert(data, 4, to);
      EXPECT_EQ(r.letters, expected.letters);
      EXPECT_TRUE(ReadBytes(dir.File("out")) == expected.bytes);
    }
  }
}

TEST(ConvertFile, InputFailuresWriteNothing) {
  TempDir dir;
  WriteBytes(dir.File("out"), "old");
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& input : {dir.File("missing"), dir.File("folder"), std::string()}) {
    SCOPED_TRACE(input);
    const ConvertResult r = ConvertFile(input, dir.File("out"), {4, 6, true});
    EXPECT_EQ(r.status, ConvertStatus::kInputError);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(ReadBytes(dir.File("out")), "old");
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out", "folder"}));
}

TEST(ConvertFile, OutputFailuresLeaveTheTargetAsItWas) {
  TempDir dir;
  WriteBytes(dir.File("in"), "\xE0");
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& output : {dir.File("folder"), dir.File("missing/out"), std::string()}) {
    SCOPED_TRACE(output);
    const ConvertResult r = ConvertFile(dir.File("in"), output, {4, 6, true});
    EXPECT_EQ(r.status, ConvertStatus::kOutputError);
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in", "folder"}));
}

TEST(ConvertFile, CharsetsOutOfRangeAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  WriteBytes(dir.File("in"), "\xE0");
  const ConvertOptions bad[] = {{-1, 1, true}, {6, 1, true}, {4, -1, true}, {4, 7, true}, {99, 99, true}};
  for (const auto& options : bad) {
    const ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), options);
    EXPECT_EQ(r.status, ConvertStatus::kOutputError);
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in"}));
}

// A file that ends before its measured size is a failed read: nothing
// reaches the output, which keeps its old content, and no temporary file
// stays behind, also when whole blocks were already on their way out.
TEST(ConvertStream, ShortReadIsAnInputErrorAndWritesNothing) {
  TempDir dir;
  const std::int64_t block = kConvertBlockSize;
  struct Case {
    std::size_t actual;
    std::int64_t claimed;
  } cases[] = {
      {1000, 1001},
      {1000, 3 * block},
      {2 * kConvertBlockSize + 500, 2 * block + 501},
      {3 * kConvertBlockSize, 5 * block},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.File("in"), std::string(c.actual, '\xE0'));
    for (const int to : {1, 6}) {
      SCOPED_TRACE(std::to_string(c.actual) + " bytes claimed as " + std::to_string(c.claimed) + ", to " +
                   std::to_string(to));
      WriteBytes(dir.File("out"), "old");
      platform::InputFile in;
      std::string reason;
      ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
      platform::SafeWriter out;
      ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
      const ConvertResult r = ConvertStream(in, c.claimed, out, {4, to, true});
      EXPECT_EQ(r.status, ConvertStatus::kInputError);
      EXPECT_NE(r.reason.find("ended after " + std::to_string(c.actual)), std::string::npos) << r.reason;
      EXPECT_EQ(r.letters, 0u);
      EXPECT_EQ(ReadBytes(dir.File("out")), "old");
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"in", "out"}));
    }
  }
}

// A file that grew after it was measured: everything up to its end is
// converted, however many blocks the measured size said.
TEST(ConvertStream, ReadsToTheEndWhateverWasMeasured) {
  TempDir dir;
  std::mt19937 random(11);
  std::string data(3 * kConvertBlockSize + 77, 'x');
  for (auto& ch : data) ch = static_cast<char>(random() & 0xFF);
  WriteBytes(dir.File("in"), data);
  const auto expected8 = ReferenceConvert(data, 4, 1);
  const auto expected_utf8 = ReferenceConvert(data, 4, 6);
  for (const std::size_t measured : {std::size_t{0}, std::size_t{5}, kConvertBlockSize, 2 * kConvertBlockSize + 3}) {
    for (const int to : {1, 6}) {
      SCOPED_TRACE(std::to_string(measured) + " to " + std::to_string(to));
      platform::InputFile in;
      std::string reason;
      ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
      platform::SafeWriter out;
      ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
      const ConvertResult r = ConvertStream(in, static_cast<std::int64_t>(measured), out, {4, to, true});
      ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
      const auto& expected = to == 1 ? expected8 : expected_utf8;
      EXPECT_EQ(r.letters, expected.letters);
      EXPECT_TRUE(ReadBytes(dir.File("out")) == expected.bytes);
    }
    platform::InputFile in;
    std::string reason;
    ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
    const DetectResult detected = DetectStream(in, static_cast<std::int64_t>(measured));
    ASSERT_TRUE(detected.ok) << detected.reason;
    EXPECT_EQ(detected.charset, DetectFileCharset(dir.File("in")).charset);
  }
}

#if !defined(_WIN32)
// A pipe has no size and hands on what it holds, in pieces smaller than a
// block; the stream is converted whole and in order all the same.
TEST(ConvertStream, PipeOfUnknownLengthConvertsWhole) {
  TempDir dir;
  std::mt19937 random(5);
  std::string data(3 * kConvertBlockSize + 999, 'x');
  for (auto& ch : data) ch = static_cast<char>(random() & 0xFF);
  for (const int to : {1, 6}) {
    SCOPED_TRACE("to " + std::to_string(to));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::InputFile in;
    std::string reason;
    const bool opened = in.OpenStream("/proc/self/fd/" + std::to_string(ends[0]), &reason);
    ::close(ends[0]);
    if (!opened) {
      ::close(ends[1]);
      GTEST_SKIP() << "cannot reopen a pipe here: " << reason;
    }
    std::thread feeder([&] {
      // Uneven pieces, so block edges fall anywhere.
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 + random() % 200000);
        const ssize_t put = ::write(ends[1], data.data() + at, piece);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(ends[1]);
    });
    platform::SafeWriter out;
    ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
    const ConvertResult r = ConvertStream(in, -1, out, {4, to, true});
    feeder.join();
    ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
    const auto expected = ReferenceConvert(data, 4, to);
    EXPECT_EQ(r.letters, expected.letters);
    EXPECT_TRUE(ReadBytes(dir.File("out")) == expected.bytes);
  }
}
#endif

TEST(DetectFileCharset, CountsInFullAndBreaksTiesTowardsTheLowestIndex) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int expected;
  } cases[] = {
      {"plain text", 0},
      {"\xB1", 5},
      {"\xC8\xE8", 4},
      {"\xDE", 3},
      {std::string(256, '\xE0'), 4},  // a one-byte counter would wrap to 0 here
      {std::string(257, '\xE0'), 4},
      {std::string(300000, 'a') + "\xB5", 1},
      {"", 0},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.File("in"), c.bytes);
    const DetectResult r = DetectFileCharset(dir.File("in"));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.charset, c.expected) << c.bytes.size() << " bytes";
  }
  EXPECT_FALSE(DetectFileCharset(dir.File("missing")).ok);
  EXPECT_FALSE(DetectFileCharset(dir.path().string()).ok);
}

#if !defined(_WIN32)
// Files in /proc say they are empty; their content is read all the same.
TEST(ConvertFile, ProcFilesThatReportSizeZeroConvertWhole) {
  TempDir dir;
  std::ifstream proc("/proc/version", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(proc)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(content.empty());
  const ConvertResult r = ConvertFile("/proc/version", dir.File("out"), {4, 1, false});
  ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
  EXPECT_EQ(ReadBytes(dir.File("out")), content);

  // A letter beyond a measured size of 0 still decides the detection.
  WriteBytes(dir.File("in"), std::string(5000, 'a') + "\xB1");
  platform::InputFile in;
  std::string reason;
  ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
  const DetectResult detected = DetectStream(in, 0);
  ASSERT_TRUE(detected.ok) << detected.reason;
  EXPECT_EQ(detected.charset, 5);
}
#endif

}  // namespace
}  // namespace vesmira
