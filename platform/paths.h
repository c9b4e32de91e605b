#pragma once
// Where a folder's name ends in a path: the program's path rules, in one place.
#include <string_view>

namespace vesmira::platform {

#ifdef _WIN32
// The window's own rules, as the original program had them: a backslash or a
// ':' ends a folder's name, and a '/' is part of a name. The window's naming
// and the path parts of system.h read paths by these.
inline constexpr std::string_view kWindowSeparators = "\\:";
// What the system itself reads as the end of a folder's name. Whatever hands
// a path to the system, or takes one from a command line, reads it by these.
inline constexpr std::string_view kSystemSeparators = "\\/:";
#else
inline constexpr std::string_view kWindowSeparators = "/";
inline constexpr std::string_view kSystemSeparators = "/";
#endif

// The same for one wide character of a Windows name.
inline bool IsSystemSeparator(wchar_t c) {
  return static_cast<unsigned long>(c) < 0x80 && kSystemSeparators.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace vesmira::platform
