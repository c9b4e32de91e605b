#pragma once
// What the detector's tests share: the detector over a string, and text made
// into a code page's bytes or into UTF-16.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "conversion/detect/detector.h"

namespace vesmira::detect_test {

using Kind = Detection::Kind;

inline Detection Detect(const std::string& bytes) {
  return DetectBuffer({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

inline std::string Encode(Charset c, const std::u32string& text) {
  std::string out;
  for (char32_t ch : text) {
    int found = -1;
    for (int b = 0; b < 256 && found < 0; ++b)
      if (DecodeTable(c)[static_cast<std::size_t>(b)] == ch) found = b;
    EXPECT_GE(found, 0) << static_cast<std::uint32_t>(ch);
    out += static_cast<char>(found);
  }
  return out;
}

inline std::string Utf16(const std::u16string& text, bool big) {
  std::string s;
  for (const char16_t u : text) {
    s += static_cast<char>(big ? u >> 8 : u & 0xFF);
    s += static_cast<char>(big ? u & 0xFF : u >> 8);
  }
  return s;
}

inline const std::u16string kLithuanian =
    u"Šiandien \u201EŽalgiris\u201C laimėjo prieš Kauno komandą.\r\n"
    u"Ąžuolas žaliuoja, o čia – tik 5 \u20AC \U0001F600.\r\n";

}  // namespace vesmira::detect_test
