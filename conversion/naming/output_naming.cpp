/*
 * Builds an output file name from the input text by keeping its stem and appending the ending
 * chosen by the rule.
 */
#include "conversion/naming/output_naming.h"

namespace vesmira {

std::optional<std::string> AutoOutputName(const std::string& input_text, int rule,
                                          std::string_view separators) {
  if (input_text.empty()) return std::string();
  if (rule < 0 || rule > 2) return std::nullopt;
  // The extension runs from the last "." to the end, unless a separator follows that ".".
  std::string stem = input_text;
  std::string extension;
  const auto dot = input_text.rfind('.');
  if (dot != std::string::npos) {
    const auto separator = input_text.find_last_of(separators);
    // With "a.b/c" and "/" as a separator, the dot is at 1 and the separator at 3, so the whole
    // text stays the stem: rule 0 gives "a.b/c_out".
    if (separator == std::string::npos || separator < dot) {
      stem = input_text.substr(0, dot);
      extension = input_text.substr(dot);
    }
  }
  switch (rule) {
    case 0:
      return stem + "_out" + extension;
    case 1:
      return stem + "_out.txt";
    default:
      return stem + ".ffdata";
  }
}

}  // namespace vesmira
