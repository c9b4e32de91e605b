// The converter's detector: one test per case file (the folder names the
// answer), then the inputs that have no right charset at all, UTF-16, broken
// UTF-8 and short lines. The scan over long inputs and files is in
// detect_scan_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "conversion/detect/detector.h"
#include "tests/detect/detect_support.h"

namespace vesmira {
namespace {

namespace fs = std::filesystem;
using detect_test::Detect;
using detect_test::Encode;
using detect_test::Kind;
using detect_test::kLithuanian;
using detect_test::Utf16;

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::u32string Decode(Charset c, const std::vector<std::uint8_t>& bytes) {
  std::u32string s;
  for (auto b : bytes) s += DecodeTable(c)[b];
  return s;
}

struct Case {
  std::string answer;  // the folder: a charset name, UTF-8-BOM, UTF-16-BOM, ASCII or UNKNOWN
  fs::path file;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const auto& dir : fs::directory_iterator(VESMIRA_DETECT_CASES))
    for (const auto& f : fs::directory_iterator(dir.path()))
      cases.push_back({dir.path().filename().string(), f.path()});
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.file < b.file; });
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.file.string(); }

class DetectCase : public testing::TestWithParam<Case> {};

TEST_P(DetectCase, AnswersAsItsFolderSays) {
  const Case& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadAll(c.file);
  const Detection d = DetectBuffer(bytes);
  if (c.answer == "UNKNOWN") {
    EXPECT_EQ(d.kind, Kind::kUnknown) << CanonicalName(d.charset);
    EXPECT_FALSE(d.reason.empty());
    return;
  }
  if (c.answer == "ASCII") {
    EXPECT_EQ(d.kind, Kind::kAscii);
    return;
  }
  ASSERT_EQ(d.kind, Kind::kCharset) << d.reason;
  EXPECT_GE(d.confidence, kDetectThreshold);
  ASSERT_FALSE(d.ranked.empty());
  EXPECT_EQ(d.ranked[0].charset, d.charset);
  if (c.answer.rfind("UTF-16", 0) == 0) {
    const bool mark = c.answer == "UTF-16-BOM";
    EXPECT_EQ(d.byte_order_mark, mark);
    EXPECT_EQ(d.charset, mark ? (bytes[0] == 0xFE ? Charset::kUtf16Be : Charset::kUtf16Le)
                              : (c.answer == "UTF-16BE" ? Charset::kUtf16Be : Charset::kUtf16Le));
    return;
  }
  if (c.answer == "UTF-8" || c.answer == "UTF-8-BOM") {
    EXPECT_EQ(d.charset, Charset::kUtf8);
    EXPECT_EQ(d.byte_order_mark, c.answer == "UTF-8-BOM");
    return;
  }
  // Right when the answer reads the bytes as the charset they were written in.
  Charset want = Charset::kAscii;
  for (int i = 0; i < kCharsetKinds; ++i)
    if (CanonicalName(static_cast<Charset>(i)) == c.answer) want = static_cast<Charset>(i);
  ASSERT_NE(want, Charset::kAscii) << "folder names no charset: " << c.answer;
  EXPECT_TRUE(Decode(d.charset, bytes) == Decode(want, bytes)) << "answered " << CanonicalName(d.charset);
  EXPECT_EQ(d.family, CharsetFamily(d.charset));
}

// Blocks of any size give the same answer as the whole: the pairs and the
// UTF-8 sequences that straddle two blocks are counted once.
TEST_P(DetectCase, SameAnswerFedInSmallBlocks) {
  const std::vector<std::uint8_t> bytes = ReadAll(GetParam().file);
  const Detection whole = DetectBuffer(bytes);
  for (std::size_t block : {1, 2, 3, 7, 64, 65}) {
    Detector det;
    for (std::size_t i = 0; i < bytes.size(); i += block)
      det.Feed(bytes.data() + i, std::min(block, bytes.size() - i));
    const Detection parts = det.Finish();
    EXPECT_EQ(parts.kind, whole.kind) << block;
    EXPECT_EQ(parts.charset, whole.charset) << block;
    EXPECT_DOUBLE_EQ(parts.confidence, whole.confidence) << block;
    EXPECT_EQ(parts.byte_order_mark, whole.byte_order_mark) << block;
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.answer + "_" + info.param.file.stem().string();
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, DetectCase, testing::ValuesIn(Cases()), CaseName);

TEST(Detector, RanksEveryEightBitCandidateBestFirst) {
  const Detection d = Detect("\xDE\x61lgirio m\xFB\xF0is \xE1vyko 1410 metais.");  // Windows-1257
  ASSERT_EQ(d.kind, Kind::kCharset);
  EXPECT_EQ(d.charset, Charset::kWindows1257);
  EXPECT_EQ(d.family, "WINDOWS-1257/ISO-8859-13");
  ASSERT_EQ(d.ranked.size(), 10u);
  for (std::size_t i = 1; i < d.ranked.size(); ++i) {
    EXPECT_GE(d.ranked[i - 1].score, d.ranked[i].score);
    EXPECT_GE(d.ranked[i].score, 0.0);
    EXPECT_LE(d.ranked[i - 1].score, 1.0);
  }
  // Windows-1257 and ISO-8859-13 read these bytes alike: the same score.
  EXPECT_EQ(d.ranked[1].charset, Charset::kIso8859_13);
  EXPECT_DOUBLE_EQ(d.ranked[1].score, d.ranked[0].score);
}

// A typographic quote that only one member of a family holds decides between them.
TEST(Detector, TellsFamilyMembersApartByTheirPunctuation) {
  // "„Žodis“ – žodis" in ISO-8859-13: „ and “ are A5 and B4 there.
  const Detection iso = Detect("\xA5\xDEodis\xB4 - \xFEodis, \xA5\xE8ia\xB4.");
  EXPECT_EQ(iso.charset, Charset::kIso8859_13);
  // The same in Windows-1257: 84 and 93.
  const Detection win = Detect("\x84\xDEodis\x93 - \xFEodis, \x84\xE8ia\x93.");
  EXPECT_EQ(win.charset, Charset::kWindows1257);
}

struct BadInput {
  const char* name;
  std::string bytes;
  Kind kind;
  Charset charset;
  bool mark;
};

TEST(Detector, InputsWithoutAPlainAnswer) {
  const BadInput cases[] = {
      {"empty", "", Kind::kEmpty, Charset::kAscii, false},
      {"one ASCII byte", "a", Kind::kAscii, Charset::kAscii, false},
      {"one line end", "\n", Kind::kAscii, Charset::kAscii, false},
      {"only the UTF-8 mark", "\xEF\xBB\xBF", Kind::kCharset, Charset::kUtf8, true},
      {"the mark and ASCII", "\xEF\xBB\xBFok\n", Kind::kCharset, Charset::kUtf8, true},
      {"half a mark", "\xEF\xBB", Kind::kUnknown, Charset::kAscii, false},
      {"UTF-8 cut in a letter", "\xC5\xBEodis \xC4", Kind::kCharset, Charset::kUtf8, false},
      {"UTF-8 cut in a 3-byte sign", "\xE2\x80\x9EZ \xE2\x80", Kind::kCharset, Charset::kUtf8, false},
      {"UTF-16 LE mark", std::string("\xFF\xFE" "a\0b\0", 6), Kind::kCharset, Charset::kUtf16Le, true},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0a\0b", 6), Kind::kCharset, Charset::kUtf16Be, true},
      {"only a UTF-16 mark", "\xFE\xFF", Kind::kCharset, Charset::kUtf16Be, true},
      {"UTF-16 LE without mark", std::string("\x7D\x01o\0d\0i\0s\0", 10), Kind::kCharset,
       Charset::kUtf16Le, false},
      {"UTF-16 LE without mark, one byte short", std::string("\x7D\x01o\0d\0i\0s", 9), Kind::kUnknown,
       Charset::kAscii, false},
      {"NUL bytes in ASCII", std::string("abc\0def", 7), Kind::kUnknown, Charset::kAscii, false},
      {"control bytes", "\x01\x02\x03\x04\x05\x06 text \x07\x08", Kind::kUnknown, Charset::kAscii,
       false},
      // "àsa", "ŕsa", "Ęsa", ...: no reading is a Lithuanian word.
      {"no reading looks Lithuanian", "\xE0sa\n", Kind::kUnknown, Charset::kAscii, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = Detect(c.bytes);
    EXPECT_EQ(d.kind, c.kind) << CanonicalName(d.charset) << " " << d.reason;
    if (c.kind == Kind::kCharset || c.kind == Kind::kAscii) {
      EXPECT_EQ(d.charset, c.charset);
    } else {
      EXPECT_FALSE(d.reason.empty());
    }
    EXPECT_EQ(d.byte_order_mark, c.mark);
    EXPECT_GE(d.confidence, 0.0);
    EXPECT_LE(d.confidence, 1.0);
  }
}

// UTF-16 by its mark, for sure; by where its NULs fall, less surely, and the
// less the fewer there are. Blocks of any size, odd ones too, give the same.
TEST(Detector, Utf16ByItsMarkAndByItsNuls) {
  const struct {
    const char* name;
    std::string bytes;
    Charset charset;
    bool mark;
    double at_least, below;
  } cases[] = {
      {"LE with mark", "\xFF\xFE" + Utf16(kLithuanian, false), Charset::kUtf16Le, true, 1.0, 1.1},
      {"BE with mark", "\xFE\xFF" + Utf16(kLithuanian, true), Charset::kUtf16Be, true, 1.0, 1.1},
      {"LE", Utf16(kLithuanian, false), Charset::kUtf16Le, false, kDetectThreshold, 1.0},
      {"BE", Utf16(kLithuanian, true), Charset::kUtf16Be, false, kDetectThreshold, 1.0},
      {"one word", Utf16(u"Žodis", false), Charset::kUtf16Le, false, kDetectThreshold, 0.9},
      {"Cyrillic among Latin", Utf16(u"Москва – Maskva, Київ – Kyjivas\n", true), Charset::kUtf16Be, false,
       kDetectThreshold, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = Detect(c.bytes);
    ASSERT_EQ(d.kind, Kind::kCharset) << d.reason;
    EXPECT_EQ(d.charset, c.charset);
    EXPECT_EQ(d.byte_order_mark, c.mark);
    EXPECT_GE(d.confidence, c.at_least);
    EXPECT_LT(d.confidence, c.below);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(d.ranked[0].charset, c.charset);
    for (std::size_t block : {1, 3, 7, 64, 65}) {
      Detector det;
      for (std::size_t i = 0; i < c.bytes.size(); i += block)
        det.Feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + i, std::min(block, c.bytes.size() - i));
      const Detection parts = det.Finish();
      EXPECT_EQ(parts.charset, d.charset) << block;
      EXPECT_EQ(parts.confidence, d.confidence) << block;
    }
  }
}

// NULs that UTF-16 text would not put where they are: on both sides, beside
// controls, too few, or in an input of an odd length. None is UTF-16.
TEST(Detector, NoUtf16WithoutItsPattern) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  std::string numbers;  // 16-bit samples, small and positive
  for (int i = 0; i < 2048; ++i) numbers += std::string{static_cast<char>(random() % 200), '\0'};
  std::string utf32;
  for (const char16_t u : std::u16string(u"Žalgiris laimėjo\n")) utf32 += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), '\0', '\0'};
  std::string names;  // Windows-1257 names each ended by a NUL, as find -print0 writes them
  for (const char* n : {"\xDEodis.txt", "laiskas.txt", "\xE0\xE8.txt", "senas", "ab", "naujas.doc"}) names += std::string(n) + '\0';
  std::string one_nul = "Windows-1257 \xDEodis ir \xE0\xE8";
  one_nul += '\0';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"random bytes", noise},
      {"16-bit numbers", numbers},
      {"UTF-32LE", utf32},
      {"8-bit names ended by NULs", names},
      {"8-bit text and a NUL", one_nul},
      {"UTF-16 cut to an odd length", Utf16(kLithuanian, false).substr(1)},
      {"a NUL beside a DEL", std::string("\0\x7F\xA8\x01\0" "5!\xB2", 8)},
  };
  for (const auto& c : cases) {
    const Detection d = Detect(c.bytes);
    EXPECT_FALSE(d.kind == Kind::kCharset && IsUtf16(d.charset)) << c.name << ": " << CanonicalName(d.charset);
    EXPECT_EQ(d.reason, "binary data") << c.name;
    // A unit cut between two blocks, as odd reads from a pipe cut it.
    for (std::size_t block : {1, 3, 63, 65}) {
      Detector det;
      for (std::size_t i = 0; i < c.bytes.size(); i += block)
        det.Feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + i, std::min(block, c.bytes.size() - i));
      EXPECT_EQ(det.Finish().reason, "binary data") << c.name << ", blocks of " << block;
    }
  }
}

TEST(Detector, WhichReadingsAgreeWithADetection) {
  const auto found = [](Charset c, bool mark) {
    Detection d;
    d.kind = Kind::kCharset;
    d.charset = c;
    d.byte_order_mark = mark;
    return d;
  };
  const struct {
    Detection d;
    Charset from;
    bool agrees;
  } cases[] = {
      {found(Charset::kCp775, false), Charset::kCp775, true},
      {found(Charset::kCp775, false), Charset::kCp772, true},  // the letters at the same bytes
      {found(Charset::kCp775, false), Charset::kWindows1257, false},
      {found(Charset::kUtf16Le, true), Charset::kUtf16, true},   // the mark gives the order
      {found(Charset::kUtf16Le, false), Charset::kUtf16, false},  // big-endian without it
      {found(Charset::kUtf16Be, false), Charset::kUtf16, true},
      {found(Charset::kUtf16Le, true), Charset::kUtf16Be, false},
      {found(Charset::kUtf16Le, false), Charset::kWindows1257, false},
      {found(Charset::kUtf8, false), Charset::kUtf16Le, false},
      {Detection{}, Charset::kUtf16Le, true},  // nothing found: nothing to contradict
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectionAgrees(c.d, c.from), c.agrees) << CanonicalName(c.d.charset) << " read as " << CanonicalName(c.from);
}

// Byte strings that look like UTF-8 but are not valid in it.
TEST(Detector, InvalidUtf8IsNeverUtf8) {
  const char* cases[] = {
      "\xC0\xAF\xC0\xAF",              // overlong "/"
      "\xC1\xBF\xC1\x81",              // overlong, led by C1
      "\xE0\x80\xAF",                  // overlong, three bytes
      "\xED\xA0\x80 \xED\xA0\x80",      // surrogates
      "\xF4\x90\x80\x80",              // above U+10FFFF
      "\xC5 \xBE",                     // a space inside a letter
      "\xC5\xBE\xBE",                  // a continuation too many
  };
  for (const char* c : cases) {
    const Detection d = Detect(c);
    EXPECT_FALSE(d.kind == Kind::kCharset && d.charset == Charset::kUtf8) << c;
  }
}

// A single byte of every value: an answer each time, never UTF-8 (no single
// byte is a whole UTF-8 character above ASCII).
TEST(Detector, EverySingleByte) {
  for (int b = 0; b < 256; ++b) {
    const Detection d = Detect(std::string(1, static_cast<char>(b)));
    EXPECT_FALSE(d.kind == Kind::kCharset && d.charset == Charset::kUtf8) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(d.kind, Kind::kAscii) << b;
    }
    if (b == 0) {
      EXPECT_EQ(d.kind, Kind::kUnknown);
    }
  }
}

TEST(Detector, BrokenUtf8InLongTextIsStillNamedButWithLessConfidence) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xC5\xBE\x61sys skrenda \xC4\xAF pietus. ";
  const Detection clean = Detect(text);
  text[5] = '\xFF';
  const Detection broken = Detect(text);
  EXPECT_EQ(broken.charset, Charset::kUtf8);
  EXPECT_LT(broken.confidence, clean.confidence);
}

// Each line in `c` is named as a charset that reads its bytes back as the line.
void ExpectReadBack(Charset c, std::span<const std::u32string> lines) {
  SCOPED_TRACE(std::string(CanonicalName(c)));
  for (const auto& line : lines) {
    const std::string bytes = Encode(c, line);
    const Detection d = Detect(bytes);
    ASSERT_EQ(d.kind, Kind::kCharset) << d.reason;
    EXPECT_EQ(Decode(d.charset, {bytes.begin(), bytes.end()}), line) << CanonicalName(d.charset);
  }
}

// Short lines in capitals, where the only letter above ASCII may be one:
// named so that they read back right, not refused as foreign.
TEST(Detector, ShortLinesInCapitalsReadBackRight) {
  const std::u32string lines[] = {U"UŽDARYTA IKI 10", U"DĖMESIO! NAUJAS", U"SKUBU: ŠIANDIEN",
                                  U"SEKMADIENĮ! DĖMESIO", U"ŠIANDIEN UŽDARYTA", U"SKUBIAI: ŽEMĖLAPIS"};
  for (Charset c : {Charset::kWindows1257, Charset::kCp775, Charset::kIso8859_4, Charset::kCp770}) {
    ExpectReadBack(c, lines);
  }
}

// One capital at a word start, at a byte another code page holds a small
// letter at ("Šiauliuose" read as "žiauliuose", "Žemaitijoje" as
// "«emaitijoje"): the letters after it tell the readings apart.
TEST(Detector, OneCapitalThatOtherCodePagesReadAsAnotherLetter) {
  const std::u32string lines[] = {U"Vakar Žemaitijoje snigo.", U"Šiandien - Motinos diena.",
                                  U"Tai - Šimkaus sodyba.", U"Butas Šiauliuose.", U"Susitikome su Živile."};
  for (Charset c : {Charset::kCp770, Charset::kCp771, Charset::kCp772, Charset::kCp773, Charset::kCp774,
                    Charset::kCp775, Charset::kWindows1257, Charset::kIso8859_13, Charset::kIso8859_4,
                    Charset::kIso8859_10}) {
    ExpectReadBack(c, lines);
  }
}

// A short line whose only Lithuanian letter two code pages read as two
// different letters: the leading reading may rank first, but the confidence
// must not let a conversion go ahead on a coin toss. A line with several
// letters that only one reading makes words of stays above the threshold.
TEST(Detector, ShortLineThatTwoReadingsTellApartByOneLetterIsUnsure) {
  const std::string bytes = Encode(Charset::kCp771, U"Čia gyvena Jonas.");
  const Detection d = Detect(bytes);
  ASSERT_EQ(d.kind, Kind::kCharset) << d.reason;
  const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
  const std::u32string best = Decode(d.charset, v);
  std::u32string rival;
  for (const auto& r : d.ranked) {
    if (Decode(r.charset, v) != best) {
      rival = Decode(r.charset, v);
      break;
    }
  }
  ASSERT_EQ(rival.size(), best.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < best.size(); ++i) differ += best[i] != rival[i];
  ASSERT_EQ(differ, 1u) << "the two leading readings should differ in one letter";
  // Ranked first and scored over one half, yet not sure enough to convert on.
  EXPECT_GE(d.ranked[0].score, kDetectThreshold);
  EXPECT_LT(d.confidence, kDetectThreshold);

  for (Charset c : {Charset::kCp770, Charset::kCp771, Charset::kCp775, Charset::kWindows1257, Charset::kIso8859_4}) {
    const std::u32string clear = U"Mes einame į mišką";
    const std::string b = Encode(c, clear);
    const Detection e = Detect(b);
    SCOPED_TRACE(std::string(CanonicalName(c)));
    ASSERT_EQ(e.kind, Kind::kCharset) << e.reason;
    EXPECT_EQ(Decode(e.charset, {b.begin(), b.end()}), clear);
    EXPECT_GE(e.confidence, kDetectThreshold);
  }
}

}  // namespace
}  // namespace vesmira
