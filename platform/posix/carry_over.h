#pragma once
// What a new file takes over from the file it replaces.
#include <sys/stat.h>

#include <string>

namespace vesmira::platform {

// Owner, group, rights, ACL and extended attributes of the replaced file
// (`old`, open as `old_fd`) onto the new one
// open as `fd`. Returns what could not be carried ("" when all was).
std::string CarryOver(int fd, const struct stat& old, int old_fd);

}  // namespace vesmira::platform
