// The contract on the Qt back end, with real widgets on Qt's offscreen
// platform (qt_test_main.cpp).
#include "conformance_tests.h"
#include "qt_driver.h"

namespace vesmira::widgets::conformance {

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, BackendConformance, QtDriver);

}  // namespace vesmira::widgets::conformance
