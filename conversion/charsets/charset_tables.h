#pragma once
// The generated tables (charset_tables.cpp); use DecodeTable() instead.
#include <array>

namespace vesmira::charset_tables {

extern const std::array<char32_t, 256> kCp770, kCp771, kCp772, kCp773, kCp774, kCp775,
    kWindows1257, kIso8859_13, kIso8859_4, kIso8859_10;

}  // namespace vesmira::charset_tables
