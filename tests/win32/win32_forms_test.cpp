// The program's main window on real Win32 windows (under Wine in the 64-bit
// build): the window suite (tests/backends/window_suite.h) through the Win32
// driver. The Win32 back end has no window behaviour of its own to test here.
#include "tests/backends/win32_driver.h"
#include "tests/backends/window_suite.h"

namespace vesmira::window_suite {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ProgramWindow, widgets::conformance::Win32Driver);
}  // namespace vesmira::window_suite
