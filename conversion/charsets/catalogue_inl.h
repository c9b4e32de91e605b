/*
 * Reads letter `column` of charset `row` from the flat table, which holds one row after another.
 */
#pragma once
namespace vesmira {
constexpr std::uint8_t LetterCode(int row, int column) {
  return kLetterTable[static_cast<std::size_t>(row * kLetterCount + column)];
}
}  // namespace vesmira
