#pragma once
// --letters-only: the window's own conversion and detection, as the window
// does them (the eighteen letters, its list of charsets, its mark).
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/report.h"

namespace vesmira::cli {

// The window's list row (0..6) for a name, an alias, a list position or a list text.
std::optional<int> LettersCharset(const std::string& name);

bool LettersDetect(const std::string& input, Reporter& r);
bool LettersConvert(const Options& o, const std::string& input, std::optional<int> from, int to, Reporter& r);
void LettersList();

}  // namespace vesmira::cli
