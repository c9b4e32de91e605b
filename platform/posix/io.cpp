/*
 * Small POSIX helpers that the file layer shares. They write a whole buffer, fill an optional
 * reason string from errno, compare stat results and turn their times into nanoseconds, and open a
 * file without waiting for a pipe's peer before optionally clearing that mode. The rest split a
 * target path and name descriptors under /proc/self/fd. Each helper stands alone, and on failure
 * errno carries the cause.
 */
#include "platform/posix/io.h"

#include <fcntl.h>
#include <unistd.h>

#include "language/texts.h"

namespace vesmira::platform {

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t done = RetryOnInterrupt([&] { return ::write(fd, p, n); });
    if (done < 0) return false;
    // A write that takes no bytes would loop here forever, so it is reported as EIO instead.
    if (done == 0) {
      errno = EIO;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

void SetReason(std::string* reason, const std::string& what, int err) {
  // A null reason is ignored. When `what` is given, its translation comes first, as in "what:
  // system text".
  if (reason) *reason = what.empty() ? language::ErrorText(err) : language::Tr(what) + ": " + language::ErrorText(err);
}

bool Fail(std::string* reason, int err, const std::string& what) {
  SetReason(reason, what, err);
  return false;
}

void SetText(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::int64_t ModifiedNs(const struct stat& st) {
  // The seconds are widened to 64 bits before the multiply, so 2 s and 5 ns gives 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t ChangedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is cleared; the other status flags stay as they were.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenAtWithoutWaiting(int folder, const char* name, int access) {
  return RetryOnInterrupt(
      [&] { return ::openat(folder, name, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
}

int OpenAtNonBlocking(int folder, const char* name, int access) {
  const int fd = OpenAtWithoutWaiting(folder, name, access);
  if (fd < 0) return -1;
  if (!MakeBlocking(fd)) {
    // errno is saved across close, so the caller sees why MakeBlocking failed.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool SplitTarget(const std::string& path, std::string* folder, std::string* name) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
  // "a/b/" gives an empty name and false, and "/x" gives folder "/" and name "x".
  return !name->empty() && *name != "." && *name != "..";
}

bool ProcFdUsable() {
  // Checked once per process, then cached.
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace vesmira::platform
