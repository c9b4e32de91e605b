#pragma once
// The windowed program's entry procedure, on the global application object
// (whose back end the caller has set).
namespace vesmira {

// Creates the main window and the About window, runs the event loop until
// the main window closes, and reports an exception that escapes in the
// message box. Always returns 0.
int VesmiraEntry();

}  // namespace vesmira
