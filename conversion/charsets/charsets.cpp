/*
 * Maps each Charset to its canonical name, to its byte-to-code-point table, and back from a code
 * point to a byte. DecodeTable hands out the generated table of each 8-bit charset, and a built
 * table for ASCII that also stands in for UTF-8 and UTF-16. EncodeChar inverts those tables once,
 * on its first call, into one vector per charset indexed by code point up to the highest code
 * point any of them uses. The inversion takes two passes: one to find that limit, then one to fill
 * the vectors.
 */
#include "conversion/charsets/charsets.h"

#include <algorithm>
#include <vector>

#include "conversion/charsets/charset_tables.h"

namespace vesmira {
namespace {

constexpr std::array<char32_t, 256> MakeAsciiTable() {
  std::array<char32_t, 256> t{};
  // Bytes 0x80..0xFF are left undefined, so decoding them as ASCII yields kUndefinedChar.
  for (int b = 0; b < 256; ++b) t[b] = b < 0x80 ? static_cast<char32_t>(b) : kUndefinedChar;
  return t;
}
constexpr std::array<char32_t, 256> kAsciiTable = MakeAsciiTable();

// Reverse tables over the code points the 8-bit charsets use (all below
// U+2600), built once: -1 where a charset has no byte for a code point.
class EncodeTables {
 public:
  EncodeTables() {
    // Starting at 0x80 makes the limit cover at least the ASCII range, even if the tables held
    // nothing higher.
    char32_t top = 0x80;
    for (int c = 0; c < kCharsetKinds; ++c) {
      // IsEightBit counts ASCII as well, so its table takes part through DecodeTable.
      if (!IsEightBit(static_cast<Charset>(c))) continue;
      for (char32_t cp : DecodeTable(static_cast<Charset>(c)))
        if (cp != kUndefinedChar) top = std::max<char32_t>(top, cp + 1);
    }
    limit_ = top;
    for (int c = 0; c < kCharsetKinds; ++c) {
      auto& t = tables_[static_cast<std::size_t>(c)];
      // Every charset gets a vector, even UTF-8 and UTF-16 ones that stay all -1; EncodeChar never
      // looks these up, because it rejects those charsets first.
      t.assign(limit_, -1);
      if (!IsEightBit(static_cast<Charset>(c))) continue;
      const auto& dec = DecodeTable(static_cast<Charset>(c));
      for (int b = 255; b >= 0; --b)  // the lowest byte wins should two share a character
        if (dec[static_cast<std::size_t>(b)] != kUndefinedChar)
          t[dec[static_cast<std::size_t>(b)]] = static_cast<std::int16_t>(b);
    }
  }
  int Find(Charset c, char32_t cp) const {
    // No 8-bit charset holds a code point at or above the limit, so there is no need to index past
    // it.
    if (cp >= limit_) return -1;
    return tables_[static_cast<std::size_t>(c)][cp];
  }

 private:
  char32_t limit_ = 0;
  std::array<std::vector<std::int16_t>, kCharsetKinds> tables_;
};

}  // namespace

std::string_view CanonicalName(Charset c) {
  static constexpr std::string_view kNames[kCharsetKinds] = {
      "ASCII", "CP770",       "CP771",       "CP772",      "CP773",       "CP774",
      "CP775", "WINDOWS-1257", "ISO-8859-13", "ISO-8859-4", "ISO-8859-10", "UTF-8",
      "UTF-16", "UTF-16LE",    "UTF-16BE"};
  const int i = Index(c);
  // An index outside the enum gives an empty name.
  return i >= 0 && i < kCharsetKinds ? kNames[i] : std::string_view{};
}

const std::array<char32_t, 256>& DecodeTable(Charset c) {
  using namespace charset_tables;
  switch (c) {
    case Charset::kCp770: return kCp770;
    case Charset::kCp771: return kCp771;
    case Charset::kCp772: return kCp772;
    case Charset::kCp773: return kCp773;
    case Charset::kCp774: return kCp774;
    case Charset::kCp775: return kCp775;
    case Charset::kWindows1257: return kWindows1257;
    case Charset::kIso8859_13: return kIso8859_13;
    case Charset::kIso8859_4: return kIso8859_4;
    case Charset::kIso8859_10: return kIso8859_10;
    case Charset::kAscii:
    case Charset::kUtf8:
    case Charset::kUtf16:
    case Charset::kUtf16Le:
    case Charset::kUtf16Be: break;
  }
  // ASCII, UTF-8 and the UTF-16 forms all end up here, with the ASCII table.
  return kAsciiTable;
}

int EncodeChar(Charset c, char32_t cp) {
  if (!IsEightBit(c)) return -1;
  // The reverse tables are built on the first call and kept for the life of the program.
  static const EncodeTables tables;
  return tables.Find(c, cp);
}

}  // namespace vesmira
