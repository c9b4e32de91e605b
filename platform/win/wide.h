#pragma once
// Names for the Windows calls (the pair of platform/utf16.h on wchar_t), and
// the system's reason for the last failure.
#include <windows.h>

#include <string>

namespace vesmira::platform::win {

// False when the text is not UTF-8 (lone surrogates' forms aside, see
// utf16.h) or holds a NUL: a damaged name must never be turned into the name
// of some other file.
bool ToWide(const std::string& utf8, std::wstring* wide);
std::string ToUtf8(const std::wstring& wide);
std::string ToUtf8(const wchar_t* wide, std::size_t length);

// The system's own words for an error code, without the trailing line break.
std::string ErrorText(DWORD code);

}  // namespace vesmira::platform::win
