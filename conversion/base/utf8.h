#pragma once
// The one strict UTF-8 reader, for code that checks text a character at a
// time: names in messages, the window's text, the Unicode probe, the
// transcoder's faults. The bulk passes (the kernels, the detector's streaming
// count) keep their own vectorised or incremental forms of the same rules.
//
// Strict: no overlong form (C0, C1, E0 80..9F, F0 80..8F), no surrogate
// (ED A0..BF), nothing above U+10FFFF (F4 90..BF, F5..FF).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesmira::utf8 {

constexpr bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

struct Read {
  enum class Kind : std::uint8_t {
    kChar,     // a character: `cp`, `len` bytes
    kInvalid,  // `len` bytes (at least 1) that could have begun a character and cannot
    kCut,      // the `len` bytes there begin a character that the end cuts
  } kind;
  std::uint8_t len;
  char32_t cp;  // kChar only
};

// The three-byte forms of the surrogates, for Windows names, whose lone
// surrogates travel in them (platform/utf16.h): refused, or read as their
// codes.
enum class Surrogates : std::uint8_t { kRefuse, kAccept };

// The character at p[0..n), n >= 1. An invalid piece is the longest that
// could still have begun a character, as Unicode recommends for replacing it.
constexpr Read ReadChar(const std::uint8_t* p, std::size_t n, Surrogates surrogates = Surrogates::kRefuse) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return {Read::Kind::kChar, 1, b};
  std::uint8_t len = 0;
  char32_t cp = 0;
  // The range the second byte must lie in; after it, 80..BF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0Fu;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED && surrogates == Surrogates::kRefuse) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07u;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {Read::Kind::kInvalid, 1, 0};
  }
  for (std::uint8_t k = 1; k < len; ++k) {
    if (k >= n) return {Read::Kind::kCut, k, 0};
    if (p[k] < lo || p[k] > hi) return {Read::Kind::kInvalid, k, 0};
    lo = 0x80, hi = 0xBF;
    cp = cp << 6 | (p[k] & 0x3Fu);
  }
  return {Read::Kind::kChar, len, cp};
}

inline Read ReadChar(std::string_view text, std::size_t at, Surrogates surrogates = Surrogates::kRefuse) {
  return ReadChar(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at, surrogates);
}

// Whether all of `text` is UTF-8 (strict, whole characters).
inline bool IsValid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Read r = ReadChar(text, i);
    if (r.kind != Read::Kind::kChar) return false;
    i += r.len;
  }
  return true;
}

}  // namespace vesmira::utf8
