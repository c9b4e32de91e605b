#include "cli/cli_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vesmira::cli {

std::optional<int> ParseCharset(const std::string& text) {
  static const std::pair<const char*, int> kNames[] = {
      {"ascii", 0},        {"772", 1},          {"774", 1},         {"775", 1},
      {"cp775", 1},        {"ibm775", 1},       {"770", 2},         {"771", 3},
      {"773", 3},          {"kbl", 3},          {"1257", 4},        {"cp1257", 4},
      {"windows-1257", 4}, {"iso-8859-13", 4},  {"latin-7", 4},     {"latin-4", 5},
      {"iso-8859-4", 5},   {"latin-6", 5},      {"iso-8859-10", 5}, {"utf-8", 6},
      {"utf8", 6},
  };
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return text[0] - '0';
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, index] : kNames) {
    if (lower == name) return index;
  }
  return std::nullopt;
}

std::string OutputName(const std::string& input, int rule) {
#ifdef _WIN32
  const auto name_start = input.find_last_of("\\/:");
#else
  const auto name_start = input.find_last_of('/');
#endif
  const std::size_t start = name_start == std::string::npos ? 0 : name_start + 1;
  const auto dot = input.find_last_of('.');
  const bool has_ext = dot != std::string::npos && dot >= start;
  const std::string stem = has_ext ? input.substr(0, dot) : input;
  const std::string ext = has_ext ? input.substr(dot) : std::string();
  switch (rule) {
    case 1: return stem + "_out.txt";
    case 2: return stem + ".ffdata";
    default: return stem + "_out" + ext;
  }
}

}  // namespace vesmira::cli
