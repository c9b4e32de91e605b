#pragma once
// UTF-8 (the program's text) to UTF-16 (Windows' text) and back, at the call:
// the pair of platform/utf16.h, lossy towards the screen.
#include <string>
#include <string_view>

namespace vesmira::widgets::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// "Text files (*.txt)|*.txt|All files|*.*" to the common dialogs' form:
// description and pattern pairs as ParseFilter reads them, each ended by NUL,
// the list by a second NUL.
std::wstring DialogFilter(std::string_view filter);

}  // namespace vesmira::widgets::win32
