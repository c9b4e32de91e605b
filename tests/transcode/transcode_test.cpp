/*
 * Checks TranscodeBuffer, through Convert, on short texts and on inputs placed around
 * kTranscodeBlockSize: round trips, the three unmappable policies, transliteration, problem
 * positions and DescribeProblem's messages, broken UTF-8, byte order marks, line ends and the
 * identical flag. Parameterized cases run each UTF-8 fault at several distances from a block edge
 * under stop, drop and translit. Outside Windows, results are compared with the iconv program run
 * on the same input.
 */
#include "conversion/transcode/transcode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/transcode/transcode_run.h"

#ifndef _WIN32
#include "tests/charsets/pipe_run.h"
#endif

namespace vesmira {
namespace {

using test::Bytes;
using test::Conv;
using test::Convert;

// A Lithuanian sentence, in Windows-1257.
const std::string kSentence1257 = "\x84\xDE" "algiris\x93 \x96 5 \x80 \xB7 10 \xB0" "C";
// The same sentence in UTF-8; the test below expects the two to convert into each other exactly.
const std::string kSentenceUtf8 = "„Žalgiris“ – 5 € · 10 °C";

TEST(Transcode, EveryCharacterOfTheSentenceReachesUtf8) {
  const Conv run = Convert(kSentence1257, Charset::kWindows1257, Charset::kUtf8);
  EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
  EXPECT_EQ(run.out, kSentenceUtf8);
  // bytes_in and bytes_out count bytes, not characters, so the two sides differ in length.
  EXPECT_EQ(run.r.bytes_in, kSentence1257.size());
  EXPECT_EQ(run.r.bytes_out, kSentenceUtf8.size());
  EXPECT_FALSE(run.r.problem.has_value());
  EXPECT_FALSE(run.r.identical);
  // And back, byte for byte.
  const Conv back = Convert(run.out, Charset::kUtf8, Charset::kWindows1257);
  EXPECT_EQ(back.r.status, TranscodeStatus::kOk);
  EXPECT_EQ(back.out, kSentence1257);
}

TEST(Transcode, PoliciesForWhatAsciiCannotHold) {
  const Conv stop = Convert(kSentenceUtf8, Charset::kUtf8, Charset::kAscii);
  EXPECT_EQ(stop.r.status, TranscodeStatus::kUnmappable);
  // kStop leaves the output empty.
  EXPECT_EQ(stop.out, "");
  ASSERT_TRUE(stop.r.problem.has_value());
  // The reported character is the first one ASCII cannot hold, the opening quote at column 1.
  EXPECT_EQ(stop.r.problem->code_point, U'„');
  EXPECT_EQ(DescribeProblem(*stop.r.problem, Charset::kUtf8, Charset::kAscii),
            "line 1, column 1: \"„\" (U+201E) cannot be written in ASCII");

  const Conv drop = Convert(kSentenceUtf8, Charset::kUtf8, Charset::kAscii, Unmappable::kDrop);
  EXPECT_EQ(drop.r.status, TranscodeStatus::kOk);
  EXPECT_EQ(drop.out, "Zalgiris  5   10 C");  // Ž is a letter: the window's ASCII row
  // Six characters have no ASCII form and are dropped, while Ž is written as its base letter and
  // counted as transliterated.
  EXPECT_EQ(drop.r.dropped, 6u);
  EXPECT_EQ(drop.r.transliterated, 1u);

  const Conv tr = Convert(kSentence1257, Charset::kWindows1257, Charset::kAscii, Unmappable::kTranslit);
  EXPECT_EQ(tr.r.status, TranscodeStatus::kOk);
  EXPECT_EQ(tr.out, "\"Zalgiris\" - 5 EUR . 10 degC");
  // kTranslit gives every character an ASCII text: seven are replaced, Ž among them.
  EXPECT_EQ(tr.r.transliterated, 7u);
  ASSERT_TRUE(tr.r.problem.has_value());
  // A problem is still recorded under kTranslit, pointing at the first replaced character at
  // offset 0.
  EXPECT_EQ(tr.r.problem->offset, 0u);
}

TEST(Transcode, AsciiOutputWritesTheLettersAsTheWindowsAsciiRow) {
  const Conv run = Convert("ĄČĘĖĮŠŲŪŽąčęėįšųūž", Charset::kUtf8, Charset::kAscii);
  EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
  // All 18 letters become base letters even under the default kStop, and each counts as
  // transliterated.
  EXPECT_EQ(run.out, "ACEEISUUZaceeisuuz");
  EXPECT_EQ(run.r.transliterated, 18u);
}

// Every character the 8-bit charsets hold has a text of its own in ASCII
// (¤ and ¿ are "?" on purpose); C1 controls have none.
TEST(Transcode, TranslitCoversEveryCharacterOfTheCodePages) {
  for (int c = 1; c < kCharsetKinds; ++c) {
    const auto cs = static_cast<Charset>(c);
    if (!IsEightBit(cs)) continue;
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t cp = DecodeTable(cs)[static_cast<std::size_t>(b)];
      // Undefined bytes and code points below U+00A0, the C1 controls, have no ASCII text and are
      // skipped.
      if (cp == kUndefinedChar || cp < 0xA0) continue;
      const Conv run = Convert(std::string(1, static_cast<char>(b)), cs, Charset::kAscii, Unmappable::kTranslit);
      EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
      ASSERT_FALSE(run.out.empty()) << CanonicalName(cs) << " " << b;
      // Every output byte must be 7-bit.
      for (unsigned char ch : run.out) EXPECT_LT(ch, 0x80) << CanonicalName(cs) << " " << b;
      // U+00A4 and U+00BF are the only code points allowed to become "?".
      if (cp != 0xA4 && cp != 0xBF) {
        EXPECT_NE(run.out, "?") << CanonicalName(cs) << " byte " << b << " U+" << std::hex << static_cast<unsigned>(cp);
      }
    }
  }
  // KBL's Cyrillic.
  EXPECT_EQ(Convert("Щука, Жёлтый", Charset::kUtf8, Charset::kAscii, Unmappable::kTranslit).out, "Schuka, Zheltyj");
}

TEST(Transcode, TranslitLeavesAVisibleMarkWhereNoApproximationExists) {
  // A CJK letter, a snowman and an emoji have no nearest text in any of our tables.
  for (const Charset to : {Charset::kAscii, Charset::kCp775, Charset::kWindows1257}) {
    // Three characters of three, three and four UTF-8 bytes each become one '?', whether the
    // target is ASCII or an 8-bit charset, and each counts as one transliteration.
    const Conv run = Convert("a\u4E2Db\u2603c\U0001F600d", Charset::kUtf8, to, Unmappable::kTranslit);
    EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
    EXPECT_EQ(run.out, "a?b?c?d") << CanonicalName(to);
    EXPECT_EQ(run.r.transliterated, 3u);
  }
}

// Columns count characters, not bytes, also before the first line break and
// across block edges.
TEST(Transcode, ProblemColumnCountsCharactersOnTheFirstLine) {
  struct Case {
    std::string text;
    Charset to;
    std::uint64_t column;
  };
  std::string long_line;
  while (long_line.size() < kTranscodeBlockSize + 7) long_line += "\xC4\x85";  // ą
  // Each character is two bytes, so half the length is the number of characters before the fault.
  const std::uint64_t long_chars = long_line.size() / 2;
  const Case cases[] = {
      {"\xC4\x85\xC4\x8D\xC4\x99x\xFF", Charset::kUtf8, 5},               // ąčęx, then a broken byte
      {"\xC4\x85\xC4\x8D\xC4\x99\xE4\xB8\xAD", Charset::kIso8859_4, 4},  // ąčę, then 中
      {"\xE2\x80\x9E\xE2\x82\xAC\xC1\xBF", Charset::kUtf8, 3},             // „€, then an overlong form
      {long_line + "\xFF", Charset::kUtf8, long_chars + 1},
      {long_line + "\xE4\xB8\xAD", Charset::kCp775, long_chars + 1},
  };
  for (const Case& c : cases) {
    // Every case reads UTF-8; invalid input and an unmappable character both give kUnmappable with
    // a column counted in characters, e.g. four characters then the broken byte give column 5.
    const Conv run = Convert(c.text, Charset::kUtf8, c.to);
    EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
    ASSERT_TRUE(run.r.problem.has_value());
    EXPECT_EQ(run.r.problem->line, 1u);
    EXPECT_EQ(run.r.problem->column, c.column) << c.text.size() << " bytes";
  }
}

TEST(Transcode, Latin6IsNotLatin4) {
  const Conv run = Convert("ŠŪŽšūž", Charset::kUtf8, Charset::kIso8859_10);
  // The same six letters get different bytes in ISO-8859-10 and ISO-8859-4, so each needs a table
  // of its own.
  EXPECT_EQ(run.out, "\xAA\xAE\xAC\xBA\xBE\xBC");
  const Conv l4 = Convert("ŠŪŽšūž", Charset::kUtf8, Charset::kIso8859_4);
  EXPECT_EQ(l4.out, "\xA9\xDE\xAE\xB9\xFE\xBE");
}

TEST(Transcode, UndefinedInputByteIsInvalidInput) {
  // 0xA1 has no character in Windows-1257.
  const Conv run = Convert("ab\ncd\xA1", Charset::kWindows1257, Charset::kUtf8);
  EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
  ASSERT_TRUE(run.r.problem.has_value());
  EXPECT_TRUE(run.r.problem->invalid_input);
  EXPECT_EQ(run.r.problem->offset, 5u);
  EXPECT_EQ(DescribeProblem(*run.r.problem, Charset::kWindows1257, Charset::kUtf8),
            "line 2, column 3: invalid WINDOWS-1257 (bytes A1)");
  // Under kTranslit an invalid byte becomes U+FFFD in UTF-8 and '?' in an 8-bit charset; kDrop
  // removes it.
  EXPECT_EQ(Convert("ab\xA1", Charset::kWindows1257, Charset::kUtf8, Unmappable::kTranslit).out, "ab\xEF\xBF\xBD");
  EXPECT_EQ(Convert("ab\xA1", Charset::kWindows1257, Charset::kCp775, Unmappable::kTranslit).out, "ab?");
  EXPECT_EQ(Convert("ab\xA1", Charset::kWindows1257, Charset::kCp775, Unmappable::kDrop).out, "ab");
}

TEST(Transcode, ControlCharacterIsNamedNotShown) {
  TranscodeProblem p;
  p.code_point = 0x9B;  // a terminal's CSI
  // A control character is given only by its code point, with no quoted glyph.
  EXPECT_EQ(DescribeProblem(p, Charset::kUtf8, Charset::kCp775),
            "line 1, column 1: (U+009B) cannot be written in CP775");
}

// Broken UTF-8, placed at every distance from the 1 MiB block edge and at the
// very end of the input: each is one problem at the right place.
struct BadCase {
  const char* name;
  std::string bytes;   // the fault
  std::string shown;   // the bytes the message shows
  std::string tail;    // what follows it
  int units;           // problems it makes under kDrop
};

// For "two lone continuations" only the first byte is shown and kDrop counts two problems, so each
// lone byte is a fault of its own; in "lead then ASCII" and "cut three-byte" the shown bytes run
// past the fault into the tail.
const BadCase kBadCases[] = {
    {"lone continuation", "\x80", "\x80", "z", 1},
    {"two lone continuations", "\xBF\x80", "\xBF", "z", 2},
    {"overlong slash", "\xC0\xAF", "\xC0\xAF", "z", 1},
    {"overlong, lead C1", "\xC1\xBF", "\xC1\xBF", "z", 1},
    {"overlong three bytes", "\xE0\x80\xAF", "\xE0\x80\xAF", "z", 1},
    {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "z", 1},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "z", 1},
    {"F5 lead", "\xF5\x80\x80\x80", "\xF5\x80\x80\x80", "z", 1},
    {"FF byte", "\xFF", "\xFF", "z", 1},
    {"lead then ASCII", "\xF0", "\xF0(", "(z", 1},
    {"cut three-byte", "\xE2\x82", "\xE2\x82z", "z", 1},
    {"truncated at end", "\xE2\x82", "\xE2\x82", "", 1},
    {"four-byte cut at end", "\xF0\x9F\x98", "\xF0\x9F\x98", "", 1},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadUtf8 : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadUtf8, StopsWithPositionDropsAndReplaces) {
  const BadCase& c = GetParam();
  // Fault positions near the start and around one block edge: just before it, right at it and just
  // past it.
  for (std::size_t before : {std::size_t{0}, std::size_t{5}, kTranscodeBlockSize - 3, kTranscodeBlockSize - 2,
                             kTranscodeBlockSize - 1, kTranscodeBlockSize, kTranscodeBlockSize + 1}) {
    // Three lines, the third "ą" then ASCII up to the fault.
    std::string head = "x\ny\n";
    head += "ą";
    // Pads with 'a' so the fault begins at byte offset `before`; for 0 and 5 the head stays at its
    // 6-byte minimum.
    if (before > head.size()) head += std::string(before - head.size(), 'a');
    // Column is the characters on line three plus one: bytes after the two line breaks, minus one
    // for ą's second byte, plus one; with a 6-byte head, 6 - 4 - 1 + 1 = 2.
    const std::uint64_t column = head.size() - 4 - 1 + 1;  // "ą" is one character of two bytes
    const std::string in = head + c.bytes + c.tail;
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(head.size()) + " bytes");

    const Conv stop = Convert(in, Charset::kUtf8, Charset::kUtf8);
    EXPECT_EQ(stop.r.status, TranscodeStatus::kUnmappable);
    // kStop writes nothing even when valid text precedes the fault.
    EXPECT_TRUE(stop.out.empty());
    ASSERT_TRUE(stop.r.problem.has_value());
    EXPECT_TRUE(stop.r.problem->invalid_input);
    EXPECT_EQ(stop.r.problem->offset, head.size());
    EXPECT_EQ(stop.r.problem->line, 3u);
    EXPECT_EQ(stop.r.problem->column, column);
    // The shown bytes can reach into the tail, as the table's shown field says.
    EXPECT_EQ(stop.r.problem->bytes, c.shown);

    const Conv drop = Convert(in, Charset::kUtf8, Charset::kUtf8, Unmappable::kDrop);
    EXPECT_EQ(drop.r.status, TranscodeStatus::kOk);
    // kDrop removes only the fault's bytes; head and tail survive intact.
    EXPECT_EQ(drop.out, head + c.tail);
    EXPECT_EQ(drop.r.dropped, static_cast<std::uint64_t>(c.units));
    // The first problem stays recorded even though the run succeeds.
    EXPECT_EQ(drop.r.problem->offset, head.size());

    const Conv to8 = Convert(in, Charset::kUtf8, Charset::kCp775, Unmappable::kTranslit);
    // Expected CP775 text: the two line breaks, the byte standing for ą, the 'a' padding from
    // head.substr(6), then one '?' per fault unit.
    std::string want = "x\ny\n\xD0" + head.substr(6);
    for (int u = 0; u < c.units; ++u) want += '?';
    EXPECT_EQ(to8.out, want + c.tail);
    EXPECT_EQ(to8.r.transliterated, static_cast<std::uint64_t>(c.units));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadUtf8, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) {
                           std::string n;
                           // Test names keep letters and digits and turn every other character
                           // into '_', since gtest accepts only such names.
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

TEST(Transcode, ValidSequencesOfEveryLengthAcrossTheBlockEdge) {
  // Characters of each UTF-8 length from one to four bytes.
  const std::string chars[] = {"a", "ž", "€", "😀", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
  for (const auto& ch : chars) {
    for (std::size_t k = 0; k < 4; ++k) {
      // The character starts k bytes before the block edge, so for k from 1 to 3 any longer
      // sequence is split across it.
      const std::string in = std::string(kTranscodeBlockSize - k, 'a') + ch + "b";
      const Conv run = Convert(in, Charset::kUtf8, Charset::kUtf8);
      EXPECT_EQ(run.r.status, TranscodeStatus::kOk) << k;
      EXPECT_TRUE(run.out == in) << k;
      EXPECT_TRUE(run.r.identical);
    }
  }
  // "ą" split across the edge, to an 8-bit charset.
  const std::string in = std::string(kTranscodeBlockSize - 1, 'a') + "ą";
  // The two-byte ą straddles the edge and must still come out as its single Windows-1257 byte.
  const Conv run = Convert(in, Charset::kUtf8, Charset::kWindows1257);
  EXPECT_EQ(run.out, std::string(kTranscodeBlockSize - 1, 'a') + "\xE0");
}

TEST(Transcode, ByteOrderMarks) {
  const std::string bom = "\xEF\xBB\xBF";
  // A leading UTF-8 mark is read as a mark, not text, and is dropped unless asked for.
  EXPECT_EQ(Convert(bom + "ą", Charset::kUtf8, Charset::kWindows1257).out, "\xE0");
  EXPECT_EQ(Convert(bom + "ą", Charset::kUtf8, Charset::kUtf8).out, "ą");
  EXPECT_EQ(Convert("\xE0", Charset::kWindows1257, Charset::kUtf8, Unmappable::kStop, LineEnds::kKeep, true).out,
            bom + "ą");
  EXPECT_EQ(Convert("", Charset::kWindows1257, Charset::kUtf8, Unmappable::kStop, LineEnds::kKeep, true).out, bom);
  // A mark across the first block edge is still the leading mark.
  const Conv kept = Convert(bom + "ą", Charset::kUtf8, Charset::kUtf8, Unmappable::kStop, LineEnds::kKeep, true);
  // Asking for a mark when the input already starts with one keeps exactly one, so the output
  // equals the input.
  EXPECT_TRUE(kept.r.identical);
  // In the middle it is U+FEFF: kept in UTF-8, no 8-bit charset holds it.
  EXPECT_EQ(Convert("a" + bom, Charset::kUtf8, Charset::kUtf8).out, "a" + bom);
  const Conv mid = Convert("a" + bom, Charset::kUtf8, Charset::kCp775);
  EXPECT_EQ(mid.r.status, TranscodeStatus::kUnmappable);
  EXPECT_EQ(mid.r.problem->code_point, 0xFEFFu);
  // Column 2 because "a" is column 1.
  EXPECT_EQ(mid.r.problem->column, 2u);
}

TEST(Transcode, LineEnds) {
  const struct {
    std::string in;
    LineEnds eol;
    std::string out;
  } cases[] = {
      {"a\r\nb\r\n", LineEnds::kLf, "a\nb\n"},
      {"a\rb\n", LineEnds::kLf, "a\rb\n"},
      {"a\r", LineEnds::kLf, "a\r"},
      {"a\nb\n", LineEnds::kCrlf, "a\r\nb\r\n"},
      {"a\r\nb\rc\n", LineEnds::kCrlf, "a\r\nb\rc\r\n"},
      {std::string(kTranscodeBlockSize - 1, 'a') + "\r\nb", LineEnds::kLf,
       std::string(kTranscodeBlockSize - 1, 'a') + "\nb"},
      {std::string(kTranscodeBlockSize - 1, 'a') + "\r\nb", LineEnds::kCrlf,
       std::string(kTranscodeBlockSize - 1, 'a') + "\r\nb"},
      {std::string(kTranscodeBlockSize, 'a') + "\nb", LineEnds::kCrlf,
       std::string(kTranscodeBlockSize, 'a') + "\r\nb"},
  };
  // Each case runs from CP775 and from UTF-8: a lone CR is never changed, kCrlf adds a CR only
  // before a bare LF, and a CRLF split by the block edge is still seen as one.
  for (const auto& c : cases) {
    for (Charset from : {Charset::kCp775, Charset::kUtf8}) {
      const Conv run = Convert(c.in, from, Charset::kUtf8, Unmappable::kStop, c.eol);
      EXPECT_TRUE(run.out == c.out) << c.in.size() << " from " << CanonicalName(from);
      // identical holds exactly when the line-end rule changed nothing.
      EXPECT_EQ(run.r.identical, c.in == c.out) << c.in.size();
      EXPECT_EQ(run.r.bytes_out, c.out.size());
    }
  }
}

TEST(Transcode, IdenticalOnlyWhenEveryByteStays) {
  const struct {
    std::string in;
    Charset from, to;
    bool identical;
  } cases[] = {
      {"plain text\n", Charset::kCp775, Charset::kUtf8, true},
      {"\xB5", Charset::kCp775, Charset::kCp775, true},
      {"\xB5", Charset::kCp775, Charset::kCp772, true},   // Ą in both
      {"\xB5", Charset::kCp775, Charset::kCp774, true},
      {"\x9B", Charset::kCp775, Charset::kCp773, true},  // the same character here
      {"\xB4", Charset::kWindows1257, Charset::kIso8859_13, false},  // dropped
      {"ą", Charset::kUtf8, Charset::kUtf8, true},
      {"", Charset::kUtf8, Charset::kAscii, true},
  };
  for (const auto& c : cases) {
    // Under kDrop a dropped byte makes the output differ, so identical is false; each case checks
    // that the flag agrees with a plain byte comparison.
    const Conv run = Convert(c.in, c.from, c.to, Unmappable::kDrop);
    EXPECT_EQ(run.r.identical, c.identical) << CanonicalName(c.from) << " -> " << CanonicalName(c.to);
    EXPECT_EQ(c.identical, run.out == c.in) << CanonicalName(c.from) << " -> " << CanonicalName(c.to);
  }
}

TEST(Transcode, ProblemPositionPastManyBlocks) {
  // 2.5 MiB of lines, then a character ASCII lacks in the middle of a line.
  std::string in;
  std::uint64_t lines = 0;
  // Lines of mixed one- and two-byte characters up to 2.5 blocks, so the problem lies in the third
  // block.
  while (in.size() < 5 * kTranscodeBlockSize / 2) {
    in += "eilute su ą ir č\n";
    ++lines;
  }
  in += "ab€";
  const Conv run = Convert(in, Charset::kUtf8, Charset::kAscii);
  ASSERT_TRUE(run.r.problem.has_value());
  EXPECT_EQ(run.r.problem->line, lines + 1);
  EXPECT_EQ(run.r.problem->column, 3u);
  // € takes three UTF-8 bytes, so its offset is the input length minus 3, and after "ab" it sits
  // at column 3.
  EXPECT_EQ(run.r.problem->offset, in.size() - 3);
}

#ifndef _WIN32
// Every pair, every byte (or every character, from UTF-8): with -c, iconv's
// output and ours agree. ASCII output is left to the tests above: it writes
// the letters the window's way, where iconv drops them.
TEST(TranscodeVsIconv, EveryPairDropsAsIconvDoes) {
  std::vector<Charset> all;
  // Every charset kind, UTF-8 and UTF-16 included; the loops below filter them.
  for (int c = 0; c < kCharsetKinds; ++c) all.push_back(static_cast<Charset>(c));
  std::set<char32_t> chars;
  // Collects each code point any 8-bit table defines, so the UTF-8 input carries every character
  // some charset can hold.
  for (Charset c : all)
    if (IsEightBit(c))
      for (char32_t cp : DecodeTable(c))
        if (cp != kUndefinedChar) chars.insert(cp);
  std::string utf8_input;
  for (char32_t cp : chars) {
    std::uint8_t b[4];
    std::string one;
    // Encodes each code point by hand as one, two or three UTF-8 bytes, chosen by its range.
    if (cp < 0x80) one = std::string(1, static_cast<char>(cp));
    else if (cp < 0x800) one = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else one = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    (void)b;
    utf8_input += one;
  }
  utf8_input += "\xF0\x9F\x98\x80 \x80 \xC0\xAF end";  // one character no 8-bit charset holds, two faults
  std::string bytes;
  // Every byte value once, as the input for each source other than UTF-8.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  for (Charset from : all) {
    if (IsUtf16(from)) continue;  // transcode_utf16_test.cpp
    const std::string& in = from == Charset::kUtf8 ? utf8_input : bytes;
    for (Charset to : all) {
      if (to == Charset::kAscii) continue;
      // iconv -c drops what it cannot convert; kDrop must give the same bytes.
      const auto want = test::RunWithInput(
          {"iconv", "-c", "-f", std::string(CanonicalName(from)), "-t", std::string(CanonicalName(to))}, in);
      ASSERT_TRUE(want.started);
      const Conv run = Convert(in, from, to, Unmappable::kDrop);
      EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
      EXPECT_TRUE(run.out == want.out) << CanonicalName(from) << " -> " << CanonicalName(to);
    }
  }
}

TEST(TranscodeVsIconv, StopsWhereIconvStops) {
  // iconv fails on the sentence because CP775 cannot hold all of it.
  const auto want = test::RunWithInput({"iconv", "-f", "UTF-8", "-t", "CP775"}, kSentenceUtf8);
  EXPECT_NE(want.exit_code, 0);
  const Conv run = Convert(kSentenceUtf8, Charset::kUtf8, Charset::kCp775);
  EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
  ASSERT_TRUE(run.r.problem.has_value());
  // iconv writes what came before the fault; the problem's offset is that length in the input.
  const Conv before = Convert(kSentenceUtf8.substr(0, run.r.problem->offset), Charset::kUtf8, Charset::kCp775);
  // Converting only the prefix up to the offset must reproduce iconv's partial output.
  EXPECT_EQ(before.out, want.out);
}
#endif

}  // namespace
}  // namespace vesmira
