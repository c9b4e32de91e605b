// The strict UTF-8 reader against the definition: a character is the
// shortest form of a scalar value, and nothing else is.
#include "conversion/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesmira::utf8 {
namespace {

using Kind = Read::Kind;

// The form of `cp` by the bit patterns alone, for any value below 2^21.
std::vector<std::uint8_t> Form(char32_t cp) {
  if (cp < 0x80) return {static_cast<std::uint8_t>(cp)};
  if (cp < 0x800) return {static_cast<std::uint8_t>(0xC0 | cp >> 6), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
  if (cp < 0x10000)
    return {static_cast<std::uint8_t>(0xE0 | cp >> 12), static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
  return {static_cast<std::uint8_t>(0xF0 | cp >> 18), static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3F)),
          static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
}

bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// What b[0..n) spells by the bit patterns, when it is one lead and its
// continuation bytes; the caller checks that it is the shortest form.
bool Spells(const std::uint8_t* b, std::size_t n, char32_t* cp) {
  const int ones = b[0] < 0x80 ? 0 : b[0] < 0xC0 ? 1 : b[0] < 0xE0 ? 2 : b[0] < 0xF0 ? 3 : b[0] < 0xF8 ? 4 : 5;
  if (ones == 1 || ones == 5 || static_cast<std::size_t>(ones == 0 ? 1 : ones) != n) return false;
  *cp = ones == 0 ? b[0] : b[0] & (0x7F >> ones);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b[k] & 0xC0) != 0x80) return false;
    *cp = *cp << 6 | (b[k] & 0x3F);
  }
  return true;
}

// Every sequence of `n` bytes whose tail bytes come from `tails`: read as one
// character exactly when it is the shortest form of a scalar value.
void ExpectEveryForm(std::size_t n, const std::vector<std::uint8_t>& tails) {
  std::vector<std::size_t> at(n, 0);
  std::uint8_t b[4] = {};
  std::size_t chars = 0;
  for (int lead = 0; lead < 256; ++lead) {
    b[0] = static_cast<std::uint8_t>(lead);
    std::fill(at.begin(), at.end(), 0);
    for (bool more = true; more;) {
      for (std::size_t k = 1; k < n; ++k) b[k] = tails[at[k]];
      char32_t cp = 0;
      const bool canonical = Spells(b, n, &cp) && IsScalar(cp) && Form(cp) == std::vector<std::uint8_t>(b, b + n);
      const Read r = ReadChar(b, n);
      const bool whole = r.kind == Kind::kChar && r.len == n;
      if (whole != canonical || (whole && r.cp != cp) || r.len < 1 || r.len > n) {
        ADD_FAILURE() << std::hex << "bytes " << int{b[0]} << " " << int{b[1]} << " " << int{b[2]} << " " << int{b[3]}
                      << " (" << n << "): read " << int(r.kind) << " length " << int{r.len};
        return;
      }
      chars += whole;
      more = false;
      for (std::size_t k = n - 1; k >= 1 && !more; --k) {
        if (++at[k] < tails.size()) more = true;
        else at[k] = 0;
      }
    }
  }
  EXPECT_GT(chars, 0u);
}

TEST(Utf8, EveryShortestFormOfEveryScalarValueAndNothingElse) {
  std::vector<std::uint8_t> every(256);
  for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  ExpectEveryForm(1, every);
  ExpectEveryForm(2, every);
  ExpectEveryForm(3, every);
  // Four bytes: every continuation byte and one of each other kind.
  std::vector<std::uint8_t> tails;
  for (int i = 0x80; i < 0xC0; ++i) tails.push_back(static_cast<std::uint8_t>(i));
  for (std::uint8_t other : {0x00, 0x41, 0x7F, 0xC2, 0xE0, 0xF0, 0xFF}) tails.push_back(other);
  ExpectEveryForm(4, tails);
  // And every scalar value, read back from its form.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (!IsScalar(cp)) continue;
    const std::vector<std::uint8_t> f = Form(cp);
    const Read r = ReadChar(f.data(), f.size());
    ASSERT_EQ(r.kind, Kind::kChar) << std::hex << std::uint32_t{cp};
    ASSERT_EQ(r.cp, cp);
    ASSERT_EQ(r.len, f.size());
  }
}

TEST(Utf8, PiecesThatAreNoCharacter) {
  const struct {
    const char* what;
    std::string bytes;
    Kind kind;
    int len;
  } cases[] = {
      {"a continuation byte alone", "\x80", Kind::kInvalid, 1},
      {"overlong with C0", "\xC0\x80", Kind::kInvalid, 1},
      {"overlong with C1", "\xC1\xBF", Kind::kInvalid, 1},
      {"overlong in three bytes", "\xE0\x9F\xBF", Kind::kInvalid, 1},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", Kind::kInvalid, 1},
      {"a high surrogate", "\xED\xA0\x80", Kind::kInvalid, 1},
      {"a low surrogate", "\xED\xBF\xBF", Kind::kInvalid, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Kind::kInvalid, 1},
      {"a lead past F4", "\xF5\x80\x80\x80", Kind::kInvalid, 1},
      {"FF", "\xFF", Kind::kInvalid, 1},
      {"broken after one byte", "\xC4" "A", Kind::kInvalid, 1},
      {"broken after two", "\xE2\x82" "A", Kind::kInvalid, 2},
      {"broken after three", "\xF0\x9F\x98" "A", Kind::kInvalid, 3},
      {"cut after one byte", "\xC4", Kind::kCut, 1},
      {"cut after two", "\xE2\x82", Kind::kCut, 2},
      {"cut after three", "\xF0\x9F\x98", Kind::kCut, 3},
      {"cut where no character could go on", "\xE0\x80", Kind::kInvalid, 1},
  };
  for (const auto& c : cases) {
    const Read r = ReadChar(c.bytes, 0);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.len, c.len) << c.what;
    EXPECT_FALSE(IsValid(c.bytes)) << c.what;
  }
}

// Unicode's own example of the pieces to replace (the standard's chapter 3,
// "U+FFFD Substitution of Maximal Subparts").
TEST(Utf8, ReplacesThePiecesUnicodeShows) {
  const std::string text = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
  std::u32string read;
  for (std::size_t i = 0; i < text.size();) {
    const Read r = ReadChar(text, i);
    read += r.kind == Kind::kChar ? r.cp : U'\uFFFD';
    i += r.len;
  }
  EXPECT_EQ(read, U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
}

TEST(Utf8, SurrogateFormsReadAsTheirCodesWhenAsked) {
  const struct {
    std::string bytes;
    char32_t cp;
  } cases[] = {{"\xED\xA0\x80", 0xD800}, {"\xED\xAF\xBF", 0xDBFF}, {"\xED\xB0\x80", 0xDC00}, {"\xED\xBF\xBF", 0xDFFF},
               {"\xED\x9F\xBF", 0xD7FF}};
  for (const auto& c : cases) {
    const Read r = ReadChar(c.bytes, 0, Surrogates::kAccept);
    EXPECT_EQ(r.kind, Kind::kChar) << std::hex << std::uint32_t{c.cp};
    EXPECT_EQ(r.cp, c.cp);
    EXPECT_EQ(r.len, 3);
  }
  // Only the surrogates: the other rules stand.
  for (const std::string bad : {"\xE0\x80\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xED\xA0"}) {
    EXPECT_NE(ReadChar(bad, 0, Surrogates::kAccept).kind, Kind::kChar);
  }
}

TEST(Utf8, WholeTexts) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"Vesmira", true},
      {"\xC5\xBD\xC4\x85sys skrenda \xC4\xAF pietus", true},  // Žąsys skrenda į pietus
      {"\xE2\x80\x9E" "citata\xE2\x80\x9C \xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"\xC5\xBD\xC4", false},       // cut at the end
      {"\xC5\xBD\xC4 a", false},
      {"\xE0\xA4", false},
      {"caf\xE9", false},            // Latin-1
  };
  for (const auto& c : cases) EXPECT_EQ(IsValid(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vesmira::utf8
