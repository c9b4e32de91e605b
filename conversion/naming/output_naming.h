#pragma once
// The automatic output name: stem of the input text plus the rule's ending.
#include <optional>
#include <string>
#include <string_view>

namespace vesmira {

// Rule 0: stem + "_out" + extension; 1: stem + "_out.txt"; 2: stem + ".ffdata".
// Empty input text gives the empty text for any rule; any other rule gives
// nothing (the output box is left unchanged). `separators` are the characters
// after which a "." no longer starts the extension: the window passes
// platform::kWindowSeparators, the command line platform::kSystemSeparators.
std::optional<std::string> AutoOutputName(const std::string& input_text, int rule,
                                          std::string_view separators);

}  // namespace vesmira
