#pragma once
// What a new file takes over from the file it replaces on Windows.
#include <windows.h>

#include <string>

namespace vesmira::platform {

// The replaced file's access list onto the new file, protected or inherited
// as it was, then read back from both: a system that takes the list and
// keeps another (Wine keeps the Unix rights) has not carried it. True where
// the volume keeps no access lists (FAT): there is nothing to carry.
bool CarryAccessList(HANDLE from, HANDLE to, std::string* reason);

}  // namespace vesmira::platform
