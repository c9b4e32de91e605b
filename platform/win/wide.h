#pragma once
// UTF-8 <-> UTF-16 at the edge of the Windows calls, and the system's reason
// for the last failure.
#include <windows.h>

#include <string>

namespace vesmira::platform::win {

// False when the text is not valid UTF-8: a damaged name must never be turned
// into the name of some other file.
bool ToWide(const std::string& utf8, std::wstring* wide);
std::string ToUtf8(const std::wstring& wide);
std::string ToUtf8(const wchar_t* wide, std::size_t length);

// The system's own words for an error code, without the trailing line break.
std::string ErrorText(DWORD code);

}  // namespace vesmira::platform::win
