#pragma once
// The windowed program's entry procedure, on the global application object
// (whose back end the caller has set).
#include <string>
#include <vector>

namespace vesmira {

// Creates the main window and the About window, runs the event loop until
// the main window closes, and reports an exception that escapes in the
// message box. Always returns 0. `files` (the command line's) are opened in
// the main window once the event loop runs, as if dropped on it.
int VesmiraEntry(const std::vector<std::string>& files = {});

}  // namespace vesmira
