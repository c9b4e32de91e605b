/*
 * Reaches the folder holding a file below a root by opening each path part relative to the folder
 * before it, so no symbolic link past the root is followed. It also tests whether a path lies
 * below a root. Both trim trailing slashes from the root and need a slash right after it in the
 * path.
 */
#include "platform/posix/walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/io.h"

namespace vesmira::platform {

int OpenFolderBelow(const std::string& root, const std::string& path, std::string* folder_path,
                    std::string* name) {
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // A path equal to the root, or one that only shares its spelling ("/data" against "/database"),
  // fails with EXDEV.
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      (prefix != "/" && path[prefix.size()] != '/')) {
    errno = EXDEV;
    return -1;
  }
  // Named by the user: followed.
  int fd = RetryOnInterrupt([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return -1;
  std::size_t at = prefix.size();
  for (;;) {
    while (at < path.size() && path[at] == '/') ++at;
    const std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) break;
    const std::string part = path.substr(at, slash - at);
    // ".." could climb above the root, so it is refused and never opened.
    const int next = part == ".." ? (errno = EXDEV, -1)
                                  : ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      errno = err == ENOTDIR ? ELOOP : err;
      return -1;
    }
    fd = next;
    at = slash + 1;
  }
  *name = path.substr(at);
  *folder_path = path.substr(0, path.size() - name->size());
  // A path ending in a slash leaves no name: "/r/a/" gives folder "/r/a/" and name "", so nothing
  // can be opened there.
  if (name->empty() || *name == "." || *name == "..") {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

bool Below(const std::string& root, const std::string& path) {
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return !root.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         (prefix == "/" || path[prefix.size()] == '/');
}

}  // namespace vesmira::platform
