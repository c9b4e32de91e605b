/*
 * Checks the eight-bit charset tables against themselves and, off Windows, against the system
 * iconv. DecodeTable maps each byte to a code point or kUndefinedChar, and EncodeChar maps back,
 * returning -1 where the charset has no byte. The iconv tests put one item per line, run iconv
 * through RunWithInput and split its output at newlines, so the nth output line belongs to the nth
 * input item. With -c, iconv drops an item it cannot convert and leaves that line empty. The
 * letter-table tests compare each row of the catalogue with the charsets that the row is named
 * for.
 */
#include "conversion/charsets/charsets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#ifndef _WIN32
#include "tests/charsets/pipe_run.h"
#endif

namespace vesmira {
namespace {

// Keeps, in enum order, each Charset below kCharsetKinds for which IsEightBit holds.
std::vector<Charset> EightBitCharsets() {
  std::vector<Charset> v;
  for (int c = 0; c < kCharsetKinds; ++c)
    if (IsEightBit(static_cast<Charset>(c))) v.push_back(static_cast<Charset>(c));
  return v;
}

TEST(Charsets, EncodeIsTheInverseOfDecode) {
  for (Charset c : EightBitCharsets()) {
    const auto& dec = DecodeTable(c);
    for (int b = 0; b < 256; ++b) {
      if (dec[b] == kUndefinedChar) continue;
      EXPECT_EQ(EncodeChar(c, dec[b]), b) << CanonicalName(c) << " byte " << b;
    }
    // Every eight-bit charset must refuse all of these: a value past the code space, U+FFFD, the
    // undefined marker itself and a surrogate.
    for (char32_t cp : {char32_t{0x110000}, char32_t{0xFFFD}, kUndefinedChar, char32_t{0xD800}})
      EXPECT_EQ(EncodeChar(c, cp), -1) << CanonicalName(c);
  }
  EXPECT_EQ(EncodeChar(Charset::kUtf8, U'A'), -1);
}

TEST(Charsets, DefinedBytesPerCharset) {
  // Counted from the charmaps: the tables must not lose or gain a position.
  const std::pair<Charset, int> expected[] = {
      {Charset::kAscii, 128},        {Charset::kCp770, 256},       {Charset::kCp771, 256},
      {Charset::kCp772, 256},        {Charset::kCp773, 256},       {Charset::kCp774, 256},
      {Charset::kCp775, 256},        {Charset::kWindows1257, 244}, {Charset::kIso8859_13, 256},
      {Charset::kIso8859_4, 256},    {Charset::kIso8859_10, 256},
  };
  for (auto [c, n] : expected) {
    int defined = 0;
    for (char32_t cp : DecodeTable(c)) defined += cp != kUndefinedChar;
    EXPECT_EQ(defined, n) << CanonicalName(c);
    // In each listed charset, bytes below 0x80 must decode to themselves, so the first 128 of
    // every count are these same values.
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(DecodeTable(c)[b], static_cast<char32_t>(b));
  }
}

#ifndef _WIN32

using test::RunWithInput;

// Writes cp as four little-endian bytes, which is the UTF-32LE layout iconv is told to read. For
// example, U+000A gives 0A 00 00 00.
void AppendUtf32(std::string* s, char32_t cp) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((cp >> (8 * i)) & 0xFF));
}

// Splits iconv's UTF-32LE output at each U+000A.
std::vector<std::vector<char32_t>> Utf32Lines(const std::string& bytes) {
  // Starts with one empty line, so a trailing U+000A leaves one final empty line. That is why 255
  // input lines give 256 entries.
  std::vector<std::vector<char32_t>> lines(1);
  // A tail shorter than four bytes is dropped.
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k)
      cp |= static_cast<char32_t>(static_cast<std::uint8_t>(bytes[i + k])) << (8 * k);
    if (cp == U'\n') lines.emplace_back();
    else lines.back().push_back(cp);
  }
  return lines;
}

// Each byte but LF alone on a line; iconv -c leaves a line empty for a byte
// the charset does not define.
TEST(CharsetsVsIconv, EveryByteDecodesAsIconvDoes) {
  for (Charset c : EightBitCharsets()) {
    std::string input;
    for (int b = 0; b < 256; ++b) {
      // LF would be taken for a separator, so 255 bytes are sent, each followed by LF.
      if (b == '\n') continue;
      input += static_cast<char>(b);
      input += '\n';
    }
    const auto r = RunWithInput({"iconv", "-c", "-f", std::string(CanonicalName(c)), "-t", "UTF-32LE"}, input);
    ASSERT_TRUE(r.started) << "iconv";
    const auto lines = Utf32Lines(r.out);
    ASSERT_EQ(lines.size(), 256u) << CanonicalName(c);
    // Counts only the bytes that were sent, so it stays in step with the input lines.
    int line = 0;
    for (int b = 0; b < 256; ++b) {
      if (b == '\n') continue;
      const char32_t want = DecodeTable(c)[b];
      const auto& got = lines[static_cast<std::size_t>(line++)];
      if (want == kUndefinedChar) {
        EXPECT_TRUE(got.empty()) << CanonicalName(c) << " byte " << b << " is defined in iconv";
      } else {
        ASSERT_EQ(got.size(), 1u) << CanonicalName(c) << " byte " << b;
        EXPECT_EQ(got[0], want) << CanonicalName(c) << " byte " << b;
      }
    }
  }
}

// Every character any table holds, plus neighbours none holds, encoded by
// iconv into each charset: the byte it gives, or none, must be ours.
TEST(CharsetsVsIconv, EveryCharacterEncodesAsIconvDoes) {
  std::set<char32_t> chars;
  for (Charset c : EightBitCharsets())
    for (char32_t cp : DecodeTable(c))
      if (cp != kUndefinedChar) chars.insert(cp);
  // Adds every value from 0x80 to 0x24F whether or not any table holds it, so that refusals get
  // compared too.
  for (char32_t cp = 0x80; cp < 0x250; ++cp) chars.insert(cp);
  for (char32_t cp : {0x2013, 0x2014, 0x201E, 0x201C, 0x20AC, 0x2026, 0xFEFF, 0xFFFD, 0x1F600})
    chars.insert(static_cast<char32_t>(cp));
  // LF is the separator, and as an item it would split its own line.
  chars.erase(U'\n');
  std::string input;
  for (char32_t cp : chars) {
    AppendUtf32(&input, cp);
    AppendUtf32(&input, U'\n');
  }
  for (Charset c : EightBitCharsets()) {
    const auto r = RunWithInput({"iconv", "-c", "-f", "UTF-32LE", "-t", std::string(CanonicalName(c))}, input);
    ASSERT_TRUE(r.started) << "iconv";
    std::vector<std::string> lines(1);
    for (char ch : r.out) {
      if (ch == '\n') lines.emplace_back();
      else lines.back() += ch;
    }
    // The input has chars.size() newlines, so iconv output that drops none of them gives exactly
    // one line more.
    ASSERT_EQ(lines.size(), chars.size() + 1) << CanonicalName(c);
    std::size_t i = 0;
    int held = 0;
    // std::set iterates in ascending order, which is the same order the input was built in.
    for (char32_t cp : chars) {
      const std::string& got = lines[i++];
      const int ours = EncodeChar(c, cp);
      if (ours < 0) {
        EXPECT_TRUE(got.empty()) << CanonicalName(c) << " U+" << std::hex << static_cast<std::uint32_t>(cp);
      } else {
        ++held;
        ASSERT_EQ(got.size(), 1u) << CanonicalName(c) << " U+" << std::hex << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(static_cast<std::uint8_t>(got[0]), ours) << CanonicalName(c) << " U+" << std::hex << static_cast<std::uint32_t>(cp);
      }
    }
    // The shared low bytes give 127 held characters in every charset: the 128 values below 0x80,
    // minus LF.
    EXPECT_GE(held, 127) << CanonicalName(c);
  }
}

// The window's letter table, row by row, against the charsets each row names.
// Written out here, not taken from the tables under test.
constexpr char kLettersUtf8[] = "ĄČĘĖĮŠŲŪŽąčęėįšųūž";

// Gives the row's codes, one byte per letter in column order, as a string that can be fed to
// iconv.
std::string RowBytes(int row) {
  std::string s;
  for (int c = 0; c < kLetterCount; ++c) s += static_cast<char>(LetterCode(row, c));
  return s;
}

// Writes at most the three-byte form. The comparison with kLettersUtf8 below shows that this is
// enough for the letters.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(LetterTableVsIconv, LetterCodePointsAndUtf8Sequences) {
  std::string ours;
  // The code points must spell the letter text that is written out above, independently of the
  // tables.
  for (char32_t cp : kLetterCodePoints) ours += Utf8Of(cp);
  EXPECT_EQ(ours, kLettersUtf8);
  std::string seqs;
  for (int c = 0; c < kLetterCount; ++c) {
    // The Windows-1257 row bytes, looked up with Utf8Sequence, must spell the same text at two
    // bytes per letter.
    const auto seq = Utf8Sequence(LetterCode(kWindows1257, c));
    ASSERT_TRUE(seq.has_value()) << c;
    seqs += static_cast<char>((*seq)[0]);
    seqs += static_cast<char>((*seq)[1]);
  }
  EXPECT_EQ(seqs, kLettersUtf8);
}

TEST(LetterTableVsIconv, EveryRowIsItsCharsetsLetters) {
  const struct {
    int row;
    Charset charset;
  } cases[] = {
      {1, Charset::kCp772}, {1, Charset::kCp774},       {1, Charset::kCp775},
      {2, Charset::kCp770}, {3, Charset::kCp771},       {3, Charset::kCp773},
      {4, Charset::kWindows1257}, {4, Charset::kIso8859_13}, {5, Charset::kIso8859_4},
  };
  for (const auto& k : cases) {
    // There is no -c here, so a byte the charset lacks makes iconv fail. Exit code 0 together with
    // matching output means every row byte is that letter in this charset.
    const auto r = RunWithInput({"iconv", "-f", std::string(CanonicalName(k.charset)), "-t", "UTF-8"}, RowBytes(k.row));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << CanonicalName(k.charset);
    EXPECT_EQ(r.out, kLettersUtf8) << "row " << k.row << " vs " << CanonicalName(k.charset);
    // The decode table under test must agree byte by byte with what iconv just confirmed.
    for (int c = 0; c < kLetterCount; ++c)
      EXPECT_EQ(DecodeTable(k.charset)[LetterCode(k.row, c)], kLetterCodePoints[static_cast<std::size_t>(c)])
          << "row " << k.row << " letter " << c << " vs " << CanonicalName(k.charset);
  }
  // The ASCII row is what iconv transliterates the letters to.
  const auto t = RunWithInput({"iconv", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"}, kLettersUtf8);
  // The transliteration must give exactly the ASCII row, one byte per letter.
  ASSERT_TRUE(t.started);
  EXPECT_EQ(t.out, RowBytes(kAscii));
}

// The Latin-4 row is named for ISO-8859-10 too, which puts Š Ū Ž š ū ž
// elsewhere: the letter-only conversion keeps that merge; full conversion
// uses each table by its own name.
TEST(LetterTableVsIconv, Latin6DiffersFromTheLatin4RowInSixLetters) {
  // This asks iconv for the letters' bytes in ISO-8859-10, one byte for each of the 18 letters.
  const auto r = RunWithInput({"iconv", "-f", "UTF-8", "-t", "ISO-8859-10"}, kLettersUtf8);
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.out.size(), 18u);
  std::set<int> differ;
  for (int c = 0; c < kLetterCount; ++c) {
    // Row 5 is the Latin-4 row, which the catalogue names for ISO-8859-10 as well.
    if (static_cast<std::uint8_t>(r.out[c]) != LetterCode(5, c)) differ.insert(c);
    // EncodeChar for ISO-8859-10 must follow iconv even where row 5 does not.
    EXPECT_EQ(EncodeChar(Charset::kIso8859_10, kLetterCodePoints[c]), static_cast<std::uint8_t>(r.out[c]));
  }
  EXPECT_EQ(differ, (std::set<int>{5, 7, 8, 14, 16, 17}));
}

#endif  // _WIN32

}  // namespace
}  // namespace vesmira
