/*
 * Turns the command line's charset texts into the window's row indices 0 to 6 and names outputs by
 * the window's naming rules.
 */
#include "cli/cli_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "conversion/naming/output_naming.h"
#include "platform/paths.h"

namespace vesmira::cli {

std::optional<int> ParseCharset(const std::string& text) {
  // Several names share one row: "772", "774" and "775" all give 1.
  static const std::pair<const char*, int> kNames[] = {
      {"ascii", 0},        {"772", 1},          {"774", 1},         {"775", 1},
      {"cp775", 1},        {"ibm775", 1},       {"770", 2},         {"771", 3},
      {"773", 3},          {"kbl", 3},          {"1257", 4},        {"cp1257", 4},
      {"windows-1257", 4}, {"iso-8859-13", 4},  {"latin-7", 4},     {"latin-4", 5},
      {"iso-8859-4", 5},   {"latin-6", 5},      {"iso-8859-10", 5}, {"utf-8", 6},
      {"utf8", 6},
  };
  // A lone digit is taken as the index itself, so "4" gives 4; longer numbers such as "1257" go to
  // the table.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return text[0] - '0';
  std::string lower = text;
  // Lowercased through unsigned char, so "CP1257" matches "cp1257".
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, index] : kNames) {
    if (lower == name) return index;
  }
  return std::nullopt;
}

// An input with no name under the rule gives an empty string.
std::string OutputName(const std::string& input, int rule) {
  // The window's rules; on the command line '/' separates folders on Windows too.
  return AutoOutputName(input, rule, platform::kSystemSeparators).value_or(std::string());
}

}  // namespace vesmira::cli
