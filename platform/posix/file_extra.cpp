/*
 * File helpers for POSIX systems: the kind of a path, modification times in nanoseconds, backups
 * and console text. A backup is first a hard link to the original. Only when linking fails with
 * one of a few "no links here" errors is the content copied to a temporary beside the backup,
 * flushed, and linked to the backup name, after which the temporary is unlinked. Failures put the
 * system's error text in the optional reason.
 */
#include "platform/file_extra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace vesmira::platform {
namespace {

// Returns false every time, so callers can return its result directly.
bool Fail(std::string* reason, int err) {
  if (reason) *reason = std::strerror(err);
  return false;
}

// "b" gives ".", "/b" gives "/", and "d/e/b" gives "d/e".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A zero-byte write returns false without setting errno; CopyInto then turns an errno of 0 into
// EIO.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Copies `from` into the new file `to_fd`; false with errno set.
bool CopyInto(int from_fd, int to_fd) {
  // Each thread has its own 64 KiB buffer, kept off the stack.
  static thread_local char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // At end of input the copy is flushed, so it is on disk before link() publishes it.
    if (n == 0) return ::fsync(to_fd) == 0;
    if (!WriteAll(to_fd, buffer, static_cast<std::size_t>(n))) {
      if (errno == 0) errno = EIO;
      return false;
    }
  }
}

// A backup where hard links are refused: a copy under a temporary name that
// link() then publishes, so the backup name never shows a partial copy and an
// existing one is never replaced.
bool CopyBackup(const std::string& original, const std::string& backup, std::string* reason) {
  const int in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(reason, errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return Fail(reason, err);
  }
  std::random_device rd;
  std::string temp;
  int out = -1;
  // At most 100 random names are tried; only EEXIST tries again, and any other error stops the
  // loop.
  for (int tries = 0; tries < 100 && out < 0; ++tries) {
    temp = FolderOf(backup) + "/.vb" + std::to_string(rd() % 1000000);
    // O_EXCL never opens an existing file; the copy gets the original's rights without the setuid,
    // setgid and sticky bits.
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777 & ~07000);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(reason, err);
  }
  bool ok = CopyInto(in, out);
  int err = errno;
  ::close(in);
  // A failing close can report a delayed write error, so it fails the copy; an earlier error is
  // kept.
  if (::close(out) != 0 && ok) ok = false, err = errno;
  if (ok && ::link(temp.c_str(), backup.c_str()) != 0) ok = false, err = errno;
  ::unlink(temp.c_str());
  return ok || Fail(reason, err);
}

}  // namespace

PathKind KindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

bool GetModificationTime(const std::string& path, std::int64_t* time, std::string* reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(reason, errno);
  *time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool SetModificationTime(const std::string& path, std::int64_t time, std::string* reason) {
  struct timespec times[2] {};
  // UTIME_OMIT leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  // 1000000005 splits back into 1 s and 5 ns.
  times[1].tv_sec = static_cast<time_t>(time / 1000000000);
  times[1].tv_nsec = static_cast<long>(time % 1000000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Fail(reason, errno);
  return true;
}

bool MakeBackup(const std::string& original, const std::string& backup, std::string* reason) {
  // link() refuses an existing backup name with EEXIST, which is not in the copy list below, so an
  // existing backup is never overwritten.
  if (::link(original.c_str(), backup.c_str()) == 0) return true;
  const int err = errno;
  // Only where the file system has no hard links do we copy.
  if (err != EPERM && err != EXDEV && err != ENOTSUP && err != EMLINK && err != ENOSYS) return Fail(reason, err);
  return CopyBackup(original, backup, reason);
}

void RemoveBackup(const std::string& backup) { ::unlink(backup.c_str()); }

const char* NullDevice() { return "/dev/null"; }

void WriteText(int stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream == 2 ? stderr : stdout);
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// The argument comes back unchanged as the only entry.
std::vector<std::string> ExpandWildcards(const std::string& argument) { return {argument}; }

}  // namespace vesmira::platform
