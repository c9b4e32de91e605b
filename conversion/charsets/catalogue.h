#pragma once
// The fixed data every conversion rests on: the charsets, the eighteen
// Lithuanian letters, their codes in each 8-bit charset and their UTF-8 form.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesmira {

constexpr int kCharsetCount = 7;       // indices 0..6 (output list)
constexpr int kInputCharsetCount = 6;  // indices 0..5 (input list, letter-table rows)
constexpr int kAscii = 0;
constexpr int kWindows1257 = 4;
constexpr int kUtf8 = 6;
constexpr int kLetterCount = 18;

// Display text of charset `index` (0..6); empty for an index out of range.
std::string_view CharsetListText(int index);

// Six rows of eighteen codes, row after row.
extern const std::array<std::uint8_t, kInputCharsetCount * kLetterCount> kLetterTable;

// Code of letter `column` (0..17) in charset `row` (0..5).
constexpr std::uint8_t LetterCode(int row, int column);

// Unicode code point of letter `column`.
extern const std::array<char32_t, kLetterCount> kLetterCodePoints;

// Two-byte UTF-8 form of the letter whose Windows-1257 code is `byte`.
std::optional<std::array<std::uint8_t, 2>> Utf8Sequence(std::uint8_t byte);

constexpr std::array<std::uint8_t, 3> kByteOrderMark{0xEF, 0xBB, 0xBF};

constexpr bool IsInputCharset(int index) { return index >= 0 && index < kInputCharsetCount; }
constexpr bool IsOutputCharset(int index) { return index >= 0 && index < kCharsetCount; }

}  // namespace vesmira

#include "conversion/charsets/catalogue_inl.h"
