// The contract on the Win32 back end, with real windows and common controls
// (under Wine in the 64-bit build).
#include "conformance_tests.h"
#include "win32_driver.h"

namespace vesmira::widgets::conformance {

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BackendConformance, Win32Driver);

}  // namespace vesmira::widgets::conformance
