#pragma once
// Charset names and output names of the command-line converter.
#include <optional>
#include <string>

namespace vesmira::cli {

// Charset index (0..6) for an index or one of its names, any case; nothing
// for an unknown text.
std::optional<int> ParseCharset(const std::string& text);

// Output name for `input` by naming rule 0 (stem + "_out" + extension),
// 1 (stem + "_out.txt") or 2 (stem + ".ffdata"), as the window names it.
// The extension starts at the last '.' after the last separator.
std::string OutputName(const std::string& input, int rule);

}  // namespace vesmira::cli
