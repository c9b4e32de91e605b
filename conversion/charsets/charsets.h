#pragma once
// Every charset the converter knows by its own name, with the complete
// byte-to-character table of each 8-bit one (generated from glibc's charmaps by
// scripts/gen_charset_tables.py). Unlike the letter table in catalogue.h, which
// merges charsets that share the eighteen letters, each name here is exact.
#include <array>
#include <cstdint>
#include <string_view>

namespace vesmira {

enum class Charset : std::uint8_t {
  kAscii,
  kCp770,
  kCp771,
  kCp772,
  kCp773,
  kCp774,
  kCp775,
  kWindows1257,
  kIso8859_13,
  kIso8859_4,
  kIso8859_10,
  kUtf8,
  kUtf16,    // iconv's: a mark gives the order (big-endian without one); written
             // with the mark, in this machine's order
  kUtf16Le,
  kUtf16Be
};
inline constexpr int kCharsetKinds = 15;
inline constexpr char32_t kUndefinedChar = 0xFFFFFFFF;

// "ASCII","CP770","CP771","CP772","CP773","CP774","CP775","WINDOWS-1257","ISO-8859-13",
// "ISO-8859-4","ISO-8859-10","UTF-8","UTF-16","UTF-16LE","UTF-16BE": names that
// iconv accepts too.
std::string_view CanonicalName(Charset c);

// Code point of each byte of an 8-bit charset; kUndefinedChar where the charset has none
// (ASCII: 0x80..0xFF undefined). Not defined for UTF-8 and UTF-16 (returns ASCII's table).
const std::array<char32_t, 256>& DecodeTable(Charset c);

// The byte that holds `cp` in the 8-bit charset `c`, or -1 when it has none
// (always -1 for UTF-8 and UTF-16).
int EncodeChar(Charset c, char32_t cp);

constexpr bool IsUtf16(Charset c) {
  return c == Charset::kUtf16 || c == Charset::kUtf16Le || c == Charset::kUtf16Be;
}
constexpr bool IsEightBit(Charset c) { return c != Charset::kUtf8 && !IsUtf16(c); }
constexpr int Index(Charset c) { return static_cast<int>(c); }

}  // namespace vesmira
