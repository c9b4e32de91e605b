#pragma once
// The automatic output name: stem of the input text plus the rule's ending.
#include <optional>
#include <string>

namespace vesmira {

// Rule 0: stem + "_out" + extension; 1: stem + "_out.txt"; 2: stem + ".ffdata".
// Empty input text gives the empty text for any rule; any other rule gives
// nothing (the output box is left unchanged). `separators` are the characters
// after which a "." no longer starts the extension.
std::optional<std::string> AutoOutputName(const std::string& input_text, int rule,
                                          const std::string& separators);

// The running system's separators: "\\:" on Windows, "/" elsewhere.
const std::string& NativeSeparators();

}  // namespace vesmira
