#include "platform/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vesmira::platform {
namespace {

void SetReason(std::string* reason, const std::string& what, int err) {
  if (reason) *reason = what.empty() ? std::strerror(err) : what + ": " + std::strerror(err);
}

// A file-size limit must show up as a failed write (EFBIG), not kill us.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
  });
}

int CloseChecked(int fd) {
  // Linux closes the descriptor even when close() reports EINTR; never retry.
  return ::close(fd);
}

std::string DirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the path that finally names a file
// (which need not exist yet). The links themselves are left alone.
bool ResolveLinks(const std::string& path, std::string* resolved, std::string* reason) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = current;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
      SetReason(reason, "", n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next.empty()) {
      SetReason(reason, "", ENOENT);
      return false;
    }
    if (next[0] != '/') next = DirName(current) + "/" + next;
    current = next;
  }
  SetReason(reason, "", ELOOP);
  return false;
}

bool WriteAll(int fd, const void* data, std::size_t n, std::string* reason) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      SetReason(reason, "", errno);
      return false;
    }
    if (done == 0) {
      SetReason(reason, "", EIO);
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Opens without blocking, then puts the descriptor back in blocking mode.
int OpenNonBlocking(const std::string& path, int access) {
  int fd;
  do {
    fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- InputFile

struct InputFile::Impl {
  int fd = -1;
  bool owned = true;
};

InputFile::InputFile() = default;
InputFile::~InputFile() { Close(); }
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool InputFile::Open(const std::string& path, std::string* reason) {
  Close();
  if (path.empty()) {
    SetReason(reason, "", ENOENT);
    return false;
  }
  // Not blocking: a named pipe without a writer must not hang the caller.
  const int fd = OpenNonBlocking(path, O_RDONLY);
  if (fd < 0) {
    SetReason(reason, "", errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetReason(reason, "", errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetReason(reason, "", EISDIR);
    ::close(fd);
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  return true;
}

bool InputFile::OpenStdin() {
  Close();
  impl_ = std::make_unique<Impl>();
  impl_->fd = STDIN_FILENO;
  impl_->owned = false;
  return true;
}

std::int64_t InputFile::Size(std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, "", EBADF);
    return -1;
  }
  struct stat st {};
  if (::fstat(impl_->fd, &st) != 0) {
    SetReason(reason, "", errno);
    return -1;
  }
  if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    const off_t end = ::lseek(impl_->fd, 0, SEEK_END);
    if (end < 0 || ::lseek(impl_->fd, 0, SEEK_SET) != 0) {
      SetReason(reason, "", errno);
      return -1;
    }
    return static_cast<std::int64_t>(end);
  }
  SetReason(reason, "size unknown", ESPIPE);
  return -1;
}

std::int64_t InputFile::Read(void* buffer, std::size_t n, std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, "", EBADF);
    return -1;
  }
  for (;;) {
    const ssize_t got = ::read(impl_->fd, buffer, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    SetReason(reason, "", errno);
    return -1;
  }
}

void InputFile::Close() {
  if (impl_ && impl_->fd >= 0 && impl_->owned) ::close(impl_->fd);
  impl_.reset();
}

bool InputFile::IsOpen() const { return impl_ && impl_->fd >= 0; }

// --------------------------------------------------------------- SafeWriter

struct SafeWriter::Impl {
  enum class Kind { kNone, kDirect, kStdout, kTemp };
  Kind kind = Kind::kNone;
  int fd = -1;
  std::string target;  // resolved: the file that gets the content
  std::string temp;
  bool replaces = false;
  struct stat old {};
  bool failed = false;
};

SafeWriter::SafeWriter() : impl_(std::make_unique<Impl>()) { IgnoreFileSizeSignal(); }

SafeWriter::~SafeWriter() { Abort(); }

bool SafeWriter::Open(const std::string& target, std::string* reason) {
  Abort();
  Impl& s = *impl_;
  if (target.empty()) {
    SetReason(reason, "empty file name", ENOENT);
    return false;
  }
  std::string resolved;
  if (!ResolveLinks(target, &resolved, reason)) return false;

  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetReason(reason, "", EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe cannot be replaced; write it as it is.
      // Not blocking: a named pipe without a reader fails (ENXIO) instead of hanging.
      const int fd = OpenNonBlocking(resolved, O_WRONLY);
      if (fd < 0) {
        SetReason(reason, "", errno);
        return false;
      }
      s.kind = Impl::Kind::kDirect;
      s.fd = fd;
      s.target = resolved;
      return true;
    }
    // A file we may not write must not be replaced behind its owner's back.
    if (::access(resolved.c_str(), W_OK) != 0) {
      SetReason(reason, "", errno);
      return false;
    }
    s.replaces = true;
    s.old = st;
  } else if (errno != ENOENT) {
    SetReason(reason, "", errno);
    return false;
  }

  // The temporary name must fit where the target's own name just fits.
  std::string stem = BaseName(resolved);
  if (stem.size() > 200) stem.resize(200);
  std::string pattern = DirName(resolved) + "/." + stem + ".vesmira-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) {
    SetReason(reason, "", errno);
    s.replaces = false;
    return false;
  }
  s.kind = Impl::Kind::kTemp;
  s.fd = fd;
  s.target = resolved;
  s.temp = pattern;
  return true;
}

bool SafeWriter::OpenStdout() {
  Abort();
  impl_->kind = Impl::Kind::kStdout;
  impl_->fd = STDOUT_FILENO;
  return true;
}

bool SafeWriter::Write(const void* data, std::size_t n, std::string* reason) {
  Impl& s = *impl_;
  if (s.kind == Impl::Kind::kNone || s.failed) {
    SetReason(reason, "", EBADF);
    return false;
  }
  if (!WriteAll(s.fd, data, n, reason)) {
    s.failed = true;
    return false;
  }
  return true;
}

bool SafeWriter::Commit(std::string* reason) {
  Impl& s = *impl_;
  if (s.kind == Impl::Kind::kNone || s.failed) {
    SetReason(reason, "", EBADF);
    Abort();
    return false;
  }
  if (s.kind == Impl::Kind::kStdout) {
    s.kind = Impl::Kind::kNone;
    s.fd = -1;
    return true;
  }
  if (s.kind == Impl::Kind::kDirect) {
    const int fd = s.fd;
    s.fd = -1;
    s.kind = Impl::Kind::kNone;
    if (CloseChecked(fd) != 0) {
      SetReason(reason, "", errno);
      return false;
    }
    return true;
  }

  // The old content is only at risk when something replaces it.
  if (s.replaces && ::fsync(s.fd) != 0) {
    SetReason(reason, "", errno);
    Abort();
    return false;
  }
  mode_t mode;
  if (s.replaces) {
    mode = s.old.st_mode & 07777;
    // Keep the owner when we are allowed to (root); otherwise the file is ours.
    if (::fchown(s.fd, s.old.st_uid, s.old.st_gid) != 0) {
      (void)::fchown(s.fd, static_cast<uid_t>(-1), s.old.st_gid);
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(s.fd, mode) != 0) {
    SetReason(reason, "", errno);
    Abort();
    return false;
  }
  const int fd = s.fd;
  s.fd = -1;
  if (CloseChecked(fd) != 0) {
    SetReason(reason, "", errno);
    Abort();
    return false;
  }
  if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
    SetReason(reason, "", errno);
    Abort();
    return false;
  }
  s.temp.clear();
  s.kind = Impl::Kind::kNone;
  // Make the new name durable; not every file system can flush a folder.
  const int dir = ::open(DirName(s.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void SafeWriter::Abort() {
  Impl& s = *impl_;
  if (s.fd >= 0 && s.kind != Impl::Kind::kStdout) ::close(s.fd);
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
  *impl_ = Impl{};
}

}  // namespace vesmira::platform
