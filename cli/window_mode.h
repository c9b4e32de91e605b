#pragma once
// --window and --letters-only: the window's own detection and list, and its
// charset names (its conversion of a file is FileJob's, with WindowSettings).
#include <optional>
#include <string>

#include "cli/report.h"

namespace vesmira::cli {

// The window's list row (0..6) for a name, an alias, a list position or a list text.
std::optional<int> WindowCharset(const std::string& name);

bool WindowDetect(const std::string& input, Reporter& r);
void WindowList();

}  // namespace vesmira::cli
