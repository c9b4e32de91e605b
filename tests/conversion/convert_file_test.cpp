#include "conversion/letters/convert_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <iterator>
#include <thread>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "conversion/charsets/catalogue.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::ReferenceConvert;
using test::TempDir;
using test::WriteBytes;

using test::LettersOnly;
using test::ReferenceCharacters;

// The expected result of either conversion, by the plain byte-by-byte scan.
test::Reference Expected(const std::string& input, const ConvertOptions& o) {
  return o.letters_only ? ReferenceConvert(input, o.input_charset, o.output_charset, o.byte_order_mark)
                        : ReferenceCharacters(input, o.input_charset, o.output_charset, o.byte_order_mark);
}

TEST(ConvertFile, EveryPairOfCharsetsMatchesThePlainScan) {
  TempDir dir;
  const std::string input = dir.File("in.txt");
  const std::string fixture = test::Fixture();
  WriteBytes(input, fixture);
  for (const bool letters_only : {true, false}) {
    for (int from = 0; from < kInputCharsetCount; ++from) {
      for (int to = 0; to < kCharsetCount; ++to) {
        for (const bool bom : {true, false}) {
          if (to != kUtf8 && !bom) continue;
          SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to) + (bom ? "" : " no BOM") +
                       (letters_only ? ", letters only" : ""));
          const std::string output = dir.File("out.txt");
          const ConvertOptions options{from, to, bom, letters_only};
          const ConvertResult r = ConvertFile(input, output, options);
          ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
          const auto expected = Expected(fixture, options);
          EXPECT_EQ(ReadBytes(output), expected.bytes);
          EXPECT_EQ(r.letters, expected.letters);
          EXPECT_EQ(r.nearest, expected.nearest);
        }
      }
    }
  }
  EXPECT_EQ(ReadBytes(input), fixture);
}

// Each row's code page holds the row's eighteen letters at the row's codes,
// so converting every character replaces the letters as the table does.
TEST(ConvertFile, EachRowsCodePageAgreesWithTheLetterTable) {
  for (int row = 1; row < kInputCharsetCount; ++row) {
    const auto& decode = DecodeTable(WindowRowCharset(row));
    for (int c = 0; c < kLetterCount; ++c) {
      EXPECT_EQ(decode[LetterCode(row, c)], kLetterCodePoints[static_cast<std::size_t>(c)])
          << "row " << row << ", letter " << c;
      EXPECT_EQ(EncodeChar(WindowRowCharset(row), kLetterCodePoints[static_cast<std::size_t>(c)]), LetterCode(row, c))
          << "row " << row << ", letter " << c;
    }
  }
}

// Unicode text is never read as 8-bit text, wherever in the file its first
// multi-byte character stands; the target stays as it was.
TEST(ConvertFile, UnicodeInputIsRefusedAndWritesNothing) {
  TempDir dir;
  const std::string far(3 * kConvertBlockSize - 1, 'a');  // past the window's probe, across a block edge
  struct Case {
    const char* what;
    std::string bytes;
    UnicodeKind expected;
  } cases[] = {
      {"UTF-8 without the mark", "A\xC4\x8Di\xC5\xAB", UnicodeKind::kUtf8},
      {"UTF-8 with the mark", "\xEF\xBB\xBFplain", UnicodeKind::kUtf8},
      {"the mark alone", "\xEF\xBB\xBF", UnicodeKind::kUtf8},
      {"UTF-16LE", std::string("\xFF\xFE\x61\x00", 4), UnicodeKind::kUtf16},
      {"UTF-16BE", std::string("\xFE\xFF\x00\x61", 4), UnicodeKind::kUtf16},
      {"UTF-8 far in", far + "\xE2\x80\x9E" + "x", UnicodeKind::kUtf8},
      {"ASCII", "plain text\r\n", UnicodeKind::kNone},
      {"Windows-1257", "A\xE8i\xFB", UnicodeKind::kNone},
      {"UTF-8, then a byte that is not", "\xC4\x8D\xE8", UnicodeKind::kNone},
      {"a sequence cut at the end", "ab\xC4", UnicodeKind::kNone},
      {"an overlong form", "\xC0\xAF", UnicodeKind::kNone},
      {"an overlong form led by C1", "\xC1\xBF", UnicodeKind::kNone},  // Windows-1257: "Įæ"
      {"a surrogate", "\xED\xA0\x80", UnicodeKind::kNone},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.File("in"), c.bytes);
    const DetectResult detected = DetectFileCharset(dir.File("in"));
    ASSERT_TRUE(detected.ok) << c.what;
    EXPECT_EQ(detected.unicode, c.expected) << c.what;
    for (const bool letters_only : {false, true}) {
      for (const int to : {1, 6}) {
        SCOPED_TRACE(std::string(c.what) + " to " + std::to_string(to) + (letters_only ? ", letters only" : ""));
        WriteBytes(dir.File("out"), "old");
        const ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), {4, to, true, letters_only});
        if (c.expected == UnicodeKind::kNone) {
          EXPECT_EQ(r.status, ConvertStatus::kOk) << r.reason;
          continue;
        }
        EXPECT_EQ(r.status, ConvertStatus::kUnicodeInput);
        EXPECT_EQ(r.unicode, c.expected);
        EXPECT_EQ(ReadBytes(dir.File("out")), "old");
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"in", "out"}));
      }
    }
  }
}

// The window's probe sees only the start: a sequence cut where the probe
// ends may go on, but not where the file ends.
TEST(ClassifyUnicode, AStartCutInsideACharacterIsStillUnicode) {
  const std::string cut = "Ačiū \xE2\x80";
  const auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(ClassifyUnicode(bytes(cut), false), UnicodeKind::kUtf8);
  EXPECT_EQ(ClassifyUnicode(bytes(cut), true), UnicodeKind::kNone);
  EXPECT_EQ(ClassifyUnicode(bytes("\xFF\xFE"), true), UnicodeKind::kUtf16);
  EXPECT_EQ(ClassifyUnicode(bytes("\xEF\xBB"), true), UnicodeKind::kNone);
  EXPECT_EQ(ClassifyUnicode(bytes("plain"), false), UnicodeKind::kNone);
  // Fed a byte at a time, the verdict is the same.
  UnicodeSniffer sniffer;
  const std::string text = "\xEF\xBB\xBF\xC5\xBE\xF0\x9F\x98\x80";
  for (const char ch : text) sniffer.Feed(bytes(std::string(1, ch)));
  EXPECT_EQ(sniffer.Result(), UnicodeKind::kUtf8);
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

// Zero bytes are characters like any other: kept in both outputs, as iconv
// keeps them; only the letters alone drop them from UTF-8, as the original did.
TEST(ConvertFile, ZeroBytesSurviveButTheLettersAloneDropThemFromUtf8) {
  TempDir dir;
  const std::string input("a\0\xE0\0\r\n", 6);
  WriteBytes(dir.File("in"), input);
  for (const bool letters_only : {true, false}) {
    SCOPED_TRACE(letters_only ? "letters only" : "every character");
    ASSERT_EQ(ConvertFile(dir.File("in"), dir.File("8"), {4, 1, true, letters_only}).status, ConvertStatus::kOk);
    EXPECT_EQ(ReadBytes(dir.File("8")), std::string("a\0\xD0\0\r\n", 6));
    ASSERT_EQ(ConvertFile(dir.File("in"), dir.File("u"), {4, 6, false, letters_only}).status, ConvertStatus::kOk);
    EXPECT_EQ(ReadBytes(dir.File("u")),
              letters_only ? std::string("a\xC4\x85\r\n") : std::string("a\0\xC4\x85\0\r\n", 7));
  }
}

// A byte that is no letter of the input charset is never taken for one: in
// code page 775 the frame piece 0xC8 is not "Č" (it is "╚", and the letters
// alone drop it), and each letter counts once.
TEST(ConvertFile, Utf8FromAnotherCharsetMapsLettersDirectlyAndCountsOnce) {
  TempDir dir;
  WriteBytes(dir.File("in"), "\xB5\xC0\xC8");
  ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), LettersOnly(1, 6));
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(r.letters, 1u);
  EXPECT_EQ(ReadBytes(dir.File("out")), "\xEF\xBB\xBF\xC4\x84");
  r = ConvertFile(dir.File("in"), dir.File("out"), {1, 6, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk);
  EXPECT_EQ(r.letters, 1u);
  EXPECT_EQ(r.nearest, 0u);
  EXPECT_EQ(ReadBytes(dir.File("out")), "\xEF\xBB\xBF\xC4\x84\xE2\x94\x94\xE2\x95\x9A");
}

TEST(ConvertFile, InPlaceReplacesTheInput) {
  TempDir dir;
  const std::string fixture = test::Fixture();
  WriteBytes(dir.File("f"), fixture);
  const ConvertResult r = ConvertFile(dir.File("f"), dir.File("f"), {5, 6, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
  EXPECT_EQ(ReadBytes(dir.File("f")), ReferenceCharacters(fixture, 5, 6).bytes);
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
      for (const bool letters_only : {true, false}) {
        SCOPED_TRACE(std::to_string(size) + " to " + std::to_string(to) + (letters_only ? ", letters only" : ""));
        const ConvertOptions options{4, to, true, letters_only};
        const ConvertResult r = ConvertFile(dir.File("in"), dir.File("out"), options);
        ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
        const auto expected = Expected(data, options);
        EXPECT_EQ(r.letters, expected.letters);
        EXPECT_EQ(r.nearest, expected.nearest);
        EXPECT_TRUE(ReadBytes(dir.File("out")) == expected.bytes);
      }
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
    for (const int to : {1, 6})
    for (const bool letters_only : {true, false}) {
      SCOPED_TRACE(std::to_string(c.actual) + " bytes claimed as " + std::to_string(c.claimed) + ", to " +
                   std::to_string(to) + (letters_only ? ", letters only" : ""));
      WriteBytes(dir.File("out"), "old");
      platform::InputFile in;
      std::string reason;
      ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
      platform::SafeWriter out;
      ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
      const ConvertResult r = ConvertStream(in, c.claimed, out, {4, to, true, letters_only});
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
  for (const std::size_t measured : {std::size_t{0}, std::size_t{5}, kConvertBlockSize, 2 * kConvertBlockSize + 3}) {
    for (const int to : {1, 6})
    for (const bool letters_only : {true, false}) {
      SCOPED_TRACE(std::to_string(measured) + " to " + std::to_string(to) + (letters_only ? ", letters only" : ""));
      const ConvertOptions options{4, to, true, letters_only};
      platform::InputFile in;
      std::string reason;
      ASSERT_TRUE(in.Open(dir.File("in"), &reason)) << reason;
      platform::SafeWriter out;
      ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
      const ConvertResult r = ConvertStream(in, static_cast<std::int64_t>(measured), out, options);
      ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
      const auto expected = Expected(data, options);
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
  for (const int to : {1, 6})
  for (const bool letters_only : {true, false}) {
    SCOPED_TRACE("to " + std::to_string(to) + (letters_only ? ", letters only" : ""));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Fed from the start, as another program feeds it: opening a stream waits
    // until its writer has written or gone.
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
    platform::InputFile in;
    std::string reason;
    const bool opened = in.OpenStream("/proc/self/fd/" + std::to_string(ends[0]), &reason);
    if (!opened) {
      char sink[65536];
      while (::read(ends[0], sink, sizeof sink) > 0) {
      }
      feeder.join();
      ::close(ends[0]);
      GTEST_SKIP() << "cannot reopen a pipe here: " << reason;
    }
    ::close(ends[0]);
    platform::SafeWriter out;
    ASSERT_TRUE(out.Open(dir.File("out"), &reason)) << reason;
    const ConvertResult r = ConvertStream(in, -1, out, {4, to, true, letters_only});
    feeder.join();
    ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
    const auto expected = Expected(data, {4, to, true, letters_only});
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
