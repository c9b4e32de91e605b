#pragma once
// The Win32 back end: native windows and common controls for the models.
#include <windows.h>

#include <memory>

#include "widgets/backend.h"

namespace vesmira::widgets {
class TForm;
class TControl;
}  // namespace vesmira::widgets

namespace vesmira::widgets::win32 {

std::unique_ptr<Backend> CreateWin32Backend();

// The native window of a form, and of one of its controls; null when the
// form has no Win32 peer.
HWND FormWindow(const TForm& form);
HWND ControlWindow(const TControl& control);
// The DPI the form's window is laid out for (96 is 100 %).
UINT FormDpi(const TForm& form);

}  // namespace vesmira::widgets::win32
