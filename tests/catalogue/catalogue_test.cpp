/*
 * Checks the charset catalogue's lookups: the list text for each charset index, with empty text
 * outside the range; the letter table, whose rows are charsets and whose columns are the
 * kLetterCount letters; and the byte-to-UTF-8 sequence lookup. Row kAscii holds plain letters, and
 * every other input row must hold only high, distinct codes.
 */
#include "conversion/charsets/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesmira {
namespace {

TEST(Catalogue, ListTextsInIndexOrder) {
  const char* expected[] = {"ASCII",
                            "772/774/775",
                            "770 (IBM Baltic)",
                            "771/773/KBL",
                            "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13",
                            "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10",
                            "UTF-8"};
  // Index 7 is one past the seven expected texts, so it and -1 are both out of range and must give
  // empty text.
  for (int i = 0; i < kCharsetCount; ++i) EXPECT_EQ(CharsetListText(i), expected[i]) << i;
  EXPECT_TRUE(CharsetListText(-1).empty());
  EXPECT_TRUE(CharsetListText(7).empty());
}

TEST(Catalogue, AsciiRowIsTheBaseLetters) {
  std::string row;
  for (int c = 0; c < kLetterCount; ++c) row += static_cast<char>(LetterCode(kAscii, c));
  EXPECT_EQ(row, "ACEEISUUZaceeisuuz");
}

TEST(Catalogue, EightBitRowsAreHighAndDistinct) {
  for (int r = 1; r < kInputCharsetCount; ++r) {
    std::set<int> seen;
    for (int c = 0; c < kLetterCount; ++c) {
      EXPECT_GE(LetterCode(r, c), 0x80) << r << "," << c;
      seen.insert(LetterCode(r, c));
    }
    // Two letters sharing one code would leave fewer than 18 entries in the set.
    EXPECT_EQ(seen.size(), 18u) << "row " << r;
  }
}

TEST(Catalogue, SharedCodeFoundInEachRow) {
  // 0xDE is Č in 771, Ž in Windows-1257 and Ū in Latin-4.
  EXPECT_EQ(LetterCode(3, 1), 0xDE);
  EXPECT_EQ(LetterCode(4, 8), 0xDE);
  EXPECT_EQ(LetterCode(5, 7), 0xDE);
}

TEST(Catalogue, Utf8SequencesForExactlyTheWindows1257Letters) {
  const std::set<int> letters{0xC0, 0xC1, 0xC6, 0xC8, 0xCB, 0xD0, 0xD8, 0xDB, 0xDE,
                              0xE0, 0xE1, 0xE6, 0xE8, 0xEB, 0xF0, 0xF8, 0xFB, 0xFE};
  for (int b = 0; b < 256; ++b) {
    // A sequence must exist for exactly these 18 bytes and for no other byte.
    EXPECT_EQ(Utf8Sequence(static_cast<std::uint8_t>(b)).has_value(), letters.count(b) == 1) << b;
  }
  // Each sequence is two bytes long. For example, byte 0xC0 gives C4 84.
  EXPECT_EQ(*Utf8Sequence(0xC0), (std::array<std::uint8_t, 2>{0xC4, 0x84}));
  EXPECT_EQ(*Utf8Sequence(0xFE), (std::array<std::uint8_t, 2>{0xC5, 0xBE}));
  EXPECT_EQ(*Utf8Sequence(0xDB), (std::array<std::uint8_t, 2>{0xC5, 0xAA}));
  EXPECT_EQ(*Utf8Sequence(0xE1), (std::array<std::uint8_t, 2>{0xC4, 0xAF}));
}

}  // namespace
}  // namespace vesmira
