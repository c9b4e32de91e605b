/*
 * Pins down the UTF-8/UTF-16 converters. Utf8ToUtf16 refuses damaged input and then leaves its
 * output empty, while Utf8ToUtf16Lossy turns each bad piece into U+FFFD. Utf16ToUtf8 keeps a lone
 * surrogate in its own three-byte form, and Utf16ToUtf8Lossy replaces it. Table tests fix exact
 * results, and an exhaustive loop shows that any 16-bit string survives encoding followed by
 * strict decoding. On Windows the results are also compared with WideCharToMultiByte and with the
 * win::ToWide and win::ToUtf8 wrappers.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/win/wide.h"
#endif

namespace vesmira::platform {
namespace {

// U+FFFD, the replacement character the lossy converters emit.
constexpr char16_t kBad = 0xFFFD;

// Renders bytes as uppercase hex pairs, each followed by a space; byte 0xC5 becomes "C5 ".
// Comparing through it makes a failure print readable bytes instead of raw UTF-8.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// One decoding row: what names the case in failure output, strict is the expected result of the
// refusing decoder, and lossy is that of the replacing one.
struct DecodeCase {
  const char* what;
  std::string utf8;
  std::optional<std::u16string> strict;  // nullopt: refused
  std::u16string lossy;
};

// Rows go from valid text, through lone surrogates that both decoders accept, to invalid bytes
// that only the lossy decoder takes. The long ASCII rows, as their names say, put other bytes
// after runs longer than eight.
const DecodeCase kDecodeCases[] = {
    {"empty", "", u"", u""},
    {"ASCII", "Vesmira.ini", u"Vesmira.ini", u"Vesmira.ini"},
    {"NUL is a character here", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
    {"Lithuanian letters", "\xC4\x85\xC4\x8D\xC5\xBE\xC4\x96", u"\u0105\u010D\u017E\u0116",
     u"\u0105\u010D\u017E\u0116"},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC", u"\u20AC"},
    {"largest of three", "\xEF\xBF\xBF", u"\uFFFF", u"\uFFFF"},
    {"four bytes make a pair", "\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600"},
    {"largest code", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF"},
    {"ASCII run longer than eight then a letter", "abcdefghij\xC5\xA1", u"abcdefghij\u0161",
     u"abcdefghij\u0161"},
    // Lone surrogates travel in their own three-byte forms.
    {"lone high surrogate", "a\xED\xA0\x80z", std::u16string{u'a', 0xD800, u'z'},
     std::u16string{u'a', 0xD800, u'z'}},
    {"lone low surrogate", "\xED\xBF\xBF", std::u16string{0xDFFF}, std::u16string{0xDFFF}},
    {"low then high stay apart", "\xED\xB0\x80\xED\xA0\x80", std::u16string{0xDC00, 0xD800},
     std::u16string{0xDC00, 0xD800}},
    {"lone high before a four-byte character", "\xED\xA0\x80\xF0\x9F\x98\x80",
     std::u16string{0xD800, 0xD83D, 0xDE00}, std::u16string{0xD800, 0xD83D, 0xDE00}},
    // A pair spelled as two forms would be a second name for U+10000.
    {"pair as two three-byte forms", "\xED\xA0\x80\xED\xB0\x80", std::nullopt, std::u16string{0xD800, kBad}},
    // Invalid bytes: each longest piece that could have begun a character is one U+FFFD.
    {"lone continuation", "a\x80z", std::nullopt, std::u16string{u'a', kBad, u'z'}},
    {"byte FF", "\xFF", std::nullopt, std::u16string{kBad}},
    {"F5 starts nothing", "\xF5\x80", std::nullopt, std::u16string{kBad, kBad}},
    {"overlong slash", "\xC0\xAF", std::nullopt, std::u16string{kBad, kBad}},
    {"overlong, lead C1", "\xC1\xBF", std::nullopt, std::u16string{kBad, kBad}},
    {"overlong of three", "\xE0\x80\x80", std::nullopt, std::u16string{kBad, kBad, kBad}},
    {"overlong of four", "\xF0\x8F\xBF\xBF", std::nullopt, std::u16string{kBad, kBad, kBad, kBad}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, std::u16string{kBad, kBad, kBad, kBad}},
    {"cut at the end", "ab\xF0\x9F\x98", std::nullopt, std::u16string{u'a', u'b', kBad}},
    {"cut before ASCII", "\xE2\x82z", std::nullopt, std::u16string{kBad, u'z'}},
    {"lead then lead", "\xC4\xC4\x85", std::nullopt, std::u16string{kBad, 0x0105}},
    {"bad byte inside a long ASCII run", "abcdefg\xFFhijklmno", std::nullopt, u"abcdefg\uFFFDhijklmno"},
};

TEST(Utf8ToUtf16, Table) {
  for (const DecodeCase& c : kDecodeCases) {
    // The trace names the case and shows its input bytes in hex.
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.utf8));
    // Both outputs start non-empty, so a converter that appended instead of replacing, or kept
    // stale text after a refusal, fails the comparison.
    std::u16string strict = u"left over";
    const bool ok = Utf8ToUtf16(c.utf8, &strict);
    EXPECT_EQ(ok, c.strict.has_value());
    // A refused input must leave an empty string, hence value_or with an empty default.
    EXPECT_EQ(strict, c.strict.value_or(u""));
    std::u16string lossy = u"left over";
    Utf8ToUtf16Lossy(c.utf8, &lossy);
    EXPECT_EQ(lossy, c.lossy);
    // What is taken comes back byte for byte.
    if (ok) {
      // Only accepted input must re-encode to exactly its bytes; lossy output cannot, since U+FFFD
      // replaced the originals.
      EXPECT_EQ(Hex(Utf16ToUtf8(strict)), Hex(c.utf8));
    }
  }
}

// One encoding row: the strict encoder keeps lone surrogates as three-byte forms, and the lossy
// one writes the three bytes of U+FFFD in their place.
struct EncodeCase {
  const char* what;
  std::u16string utf16;
  std::string utf8;
  std::string lossy;  // lone surrogates as U+FFFD
};

// In the last row the first high surrogate stands alone, while the second pairs with the low one
// into a single four-byte character.
const EncodeCase kEncodeCases[] = {
    {"empty", u"", "", ""},
    {"letters", u"\u0160iauliai \u201E\u20AC\u201C", "\xC5\xA0iauliai \xE2\x80\x9E\xE2\x82\xAC\xE2\x80\x9C",
     "\xC5\xA0iauliai \xE2\x80\x9E\xE2\x82\xAC\xE2\x80\x9C"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"lone high at the end", std::u16string{u'x', 0xDBFF}, "x\xED\xAF\xBF", "x\xEF\xBF\xBD"},
    {"lone low", std::u16string{0xDC00, u'x'}, "\xED\xB0\x80x", "\xEF\xBF\xBDx"},
    {"two highs then a low", std::u16string{0xD800, 0xD83D, 0xDE00}, "\xED\xA0\x80\xF0\x9F\x98\x80",
     "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

TEST(Utf16ToUtf8, Table) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(Utf16ToUtf8(c.utf16)), Hex(c.utf8));
    EXPECT_EQ(Hex(Utf16ToUtf8Lossy(c.utf16)), Hex(c.lossy));
  }
}

// Any string of 16-bit units is some Windows name: every one, alone and
// beside a lone high surrogate, must come back as it was.
TEST(Utf16ToUtf8, EveryUnitComesBack) {
  // Covers all 65536 units, each alone and after a lone high surrogate. When the unit is itself a
  // low surrogate, the pair encodes as one four-byte character and must split back into the same
  // two units.
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    for (const std::u16string& name : {std::u16string{static_cast<char16_t>(u)},
                                       std::u16string{0xD800, static_cast<char16_t>(u), u'.'}}) {
      std::u16string back;
      // ASSERT stops at the first failing unit instead of reporting up to 131072 failures, and the
      // hex value names that unit.
      ASSERT_TRUE(Utf8ToUtf16(Utf16ToUtf8(name), &back)) << std::hex << static_cast<unsigned>(u);
      ASSERT_EQ(back, name) << std::hex << static_cast<unsigned>(u);
    }
  }
}

#ifdef _WIN32
// On every character the system can say, ours and the system's agree.
TEST(Utf16Windows, AgreesWithTheSystemOnEveryCharacter) {
  // Every code from 1 to U+10FFFF, each built as one unit or as a surrogate pair.
  for (char32_t code = 1; code <= 0x10FFFF; ++code) {
    // Surrogate codes are not characters, and WC_ERR_INVALID_CHARS would make the system refuse
    // them.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::wstring wide;
    if (code < 0x10000) {
      wide.push_back(static_cast<wchar_t>(code));
    } else {
      // The pair is built from the offset above 0x10000. For U+1F600 the offset is 0xF600: its top
      // ten bits 0x3D give 0xD83D, and its low ten bits 0x200 give 0xDE00, matching the four-byte
      // decoding row.
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    // Four bytes hold the longest UTF-8 form of one character.
    char system[4];
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      system, sizeof system, nullptr, nullptr);
    ASSERT_GT(n, 0) << std::hex << static_cast<unsigned>(code);
    ASSERT_EQ(Utf16ToUtf8(wide), std::string(system, static_cast<std::size_t>(n))) << std::hex << static_cast<unsigned>(code);
    std::wstring back;
    // The system's bytes, decoded strictly, must give back the same units.
    ASSERT_TRUE(Utf8ToUtf16(std::string(system, static_cast<std::size_t>(n)), &back));
    ASSERT_EQ(back, wide) << std::hex << static_cast<unsigned>(code);
  }
}

// Names for the system: refused when damaged or cut short by a NUL.
TEST(Utf16Windows, NamesForTheSystem) {
  std::wstring wide = L"left over";
  // ToWide refuses a name with a NUL inside, which the system would cut short, and clears the text
  // left in wide.
  EXPECT_FALSE(win::ToWide(std::string("a\0b", 3), &wide));
  EXPECT_EQ(wide, L"");
  // Damaged UTF-8 is refused as well.
  EXPECT_FALSE(win::ToWide("a\xFF", &wide));
  // A lone surrogate in its three-byte form is accepted, as any unit string can be a Windows name,
  // and ToUtf8 returns the same bytes.
  EXPECT_TRUE(win::ToWide("\xC5\xBE" "a\xED\xA0\x80.txt", &wide));
  EXPECT_EQ(wide, std::wstring(L"\u017Ea") + wchar_t(0xD800) + L".txt");
  EXPECT_EQ(win::ToUtf8(wide), "\xC5\xBE" "a\xED\xA0\x80.txt");
}
#endif

}  // namespace
}  // namespace vesmira::platform
