#pragma once
// --window and --letters-only: the window's own conversion and detection, as
// the window does them (its list of charsets, its autodetection rule, its
// reports, its mark); --letters-only replaces the eighteen letters alone.
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/report.h"

namespace vesmira::cli {

// The window's list row (0..6) for a name, an alias, a list position or a list text.
std::optional<int> WindowCharset(const std::string& name);

bool WindowDetect(const std::string& input, Reporter& r);
bool WindowConvert(const Options& o, const std::string& input, std::optional<int> from, int to, Reporter& r);
void WindowList();

}  // namespace vesmira::cli
