#pragma once
// The plain column-order scan every kernel must agree with, written from the
// letter table alone (no engine tables involved).
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"

namespace vesmira::reference {

inline int Column(int row, std::uint8_t b) {
  if (b < 0x80) return -1;
  for (int c = 0; c < kLetterCount; ++c) {
    if (LetterCode(row, c) == b) return c;
  }
  return -1;
}

// 8-bit to 8-bit in place; returns the letters replaced.
inline std::uint64_t Translate(int in, int out, std::vector<std::uint8_t>& data) {
  std::uint64_t count = 0;
  for (auto& b : data) {
    const int c = Column(in, b);
    if (c < 0) continue;
    b = LetterCode(out, c);
    ++count;
  }
  return count;
}

// UTF-8 form of `data` read in charset `in`; adds the letters to `*count`.
inline std::string ToUtf8(int in, const std::uint8_t* data, std::size_t n, std::uint64_t* count) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0) continue;
    if (b < 0x80) {
      s += static_cast<char>(b);
      continue;
    }
    const int c = Column(in, b);
    if (c < 0) continue;
    const char32_t cp = kLetterCodePoints[static_cast<std::size_t>(c)];
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    ++*count;
  }
  return s;
}

}  // namespace vesmira::reference
