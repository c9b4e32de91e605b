// SafeWriter: opening the target and the new file beside it, writing, and
// giving up.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "language/texts.h"
#include "platform/posix/io.h"
#include "platform/posix/safe_writer.h"
#include "platform/posix/walk.h"

namespace vesmira::platform {
namespace {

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

// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N": the
// descriptor itself, whatever it is (a pipe, a file opened for appending).
int DescriptorOfName(const std::string& path) {
  std::string p;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !p.empty() && p.back() == '/') continue;
    p += path[i];
  }
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  if (p == "/dev/stdin") return 0;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (p.compare(0, n, prefix) != 0 || p.size() == n || p.size() > n + 9) continue;
    int fd = 0;
    for (std::size_t i = n; i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') return -1;
      fd = fd * 10 + (p[i] - '0');
    }
    return fd;
  }
  return -1;
}

int OpenFolder(const std::string& path, bool* flushable) {
  int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  *flushable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    // A folder we may write but not list: work from it all the same.
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return fd;
}

}  // namespace

SafeWriter::SafeWriter() : impl_(std::make_unique<Impl>()) { IgnoreFileSizeSignal(); }

SafeWriter::~SafeWriter() { Abort(); }

void SafeWriter::SetSync(bool sync) { impl_->sync = sync; }

void SafeWriter::SetWalkRoot(const std::string& root) { impl_->walk_root = root; }

const std::string& SafeWriter::Notice() const { return impl_->notice; }

bool SafeWriter::Open(const std::string& target, std::string* reason) {
  Abort();  // keeps SetSync and SetWalkRoot
  Impl& s = *impl_;
  auto failed = [&] {
    Abort();
    return false;
  };
  try {
    if (target.empty()) return Fail(reason, ENOENT, N_("empty file name"));
    const int descriptor = DescriptorOfName(target);
    if (descriptor >= 0) return OpenDescriptor(descriptor, reason);
    bool walked = false, exists = false;
    struct stat st {};
    if (!s.OpenFolderOf(target, &walked, reason) || !s.FindTarget(walked, &st, &exists, reason)) return failed();
    if (exists && !S_ISREG(st.st_mode)) {
      if (!s.OpenAsItIs(st, reason)) return failed();
      return true;
    }
    if ((exists && !s.HoldReplaced(st, reason)) || !s.CreateNewFile(reason)) return failed();
    return true;
  } catch (const std::bad_alloc&) {
    Abort();
    SetReason(reason, "", ENOMEM);
    return false;
  }
}

bool SafeWriter::Impl::OpenFolderOf(const std::string& target, bool* walked, std::string* reason) {
  std::string folder_path;
  if (!SplitTarget(target, &folder_path, &name)) return Fail(reason, EISDIR);
  *walked = Below(walk_root, target);
  if (*walked) {
    std::string ignored_folder, ignored_name;
    folder = OpenFolderBelow(walk_root, target, &ignored_folder, &ignored_name);
    folder_flushable = folder >= 0;
  } else {
    folder = OpenFolder(folder_path, &folder_flushable);
  }
  return folder >= 0 || Fail(reason, errno);
}

bool SafeWriter::Impl::FindTarget(bool walked, struct stat* st, bool* exists, std::string* reason) {
  *exists = ::fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!*exists) return errno == ENOENT || Fail(reason, errno);
  if (S_ISLNK(st->st_mode)) {
    if (walked) return Fail(reason, ELOOP, "a symbolic link, not followed below a folder given with -r");
    if (!FollowLink(st, reason)) return false;
  }
  return !S_ISDIR(st->st_mode) || Fail(reason, EISDIR);
}

// The system follows a link, with its protections for links in shared
// folders, exactly as it would for a shell's redirection. A link to a
// regular file: that file is replaced, from its own folder, as the system
// named it; it must still be that file there. A link to a device or a pipe
// stays as it is, for the open that writes through it.
bool SafeWriter::Impl::FollowLink(struct stat* st, std::string* reason) {
  const int path_fd = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
  if (path_fd < 0) {
    if (errno == ENOENT) return Fail(reason, ENOENT, "the symbolic link leads nowhere");
    return Fail(reason, errno);
  }
  struct stat final_st {};
  if (::fstat(path_fd, &final_st) != 0) {
    const int err = errno;
    ::close(path_fd);
    return Fail(reason, err);
  }
  if (!S_ISREG(final_st.st_mode)) {
    ::close(path_fd);
    return !S_ISDIR(final_st.st_mode) || Fail(reason, EISDIR);
  }
  char buffer[PATH_MAX + 1];
  const ssize_t n = ProcFdUsable() ? ::readlink(ProcFdPath(path_fd).c_str(), buffer, sizeof buffer - 1) : -1;
  const int err = n < 0 ? (ProcFdUsable() ? errno : ENOSYS) : 0;
  ::close(path_fd);
  if (n < 0) return Fail(reason, err, "cannot find where the symbolic link leads");
  const std::string final_path(buffer, static_cast<std::size_t>(n));
  std::string final_folder, final_name;
  if (final_path.empty() || final_path[0] != '/' || !SplitTarget(final_path, &final_folder, &final_name)) {
    return Fail(reason, ENOENT, "cannot find where the symbolic link leads");
  }
  bool final_flushable = false;
  const int final_fd = OpenFolder(final_folder, &final_flushable);
  if (final_fd < 0) return Fail(reason, errno);
  struct stat check {};
  if (::fstatat(final_fd, final_name.c_str(), &check, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(check, final_st)) {
    ::close(final_fd);
    return Fail(reason, EAGAIN, "the symbolic link's target changed while it was opened");
  }
  ::close(folder);
  folder = final_fd;
  folder_flushable = final_flushable;
  name = final_name;
  *st = check;
  return true;
}

// A device or a pipe (or a link to one) cannot be replaced. A pipe without a
// reader fails (ENXIO) instead of hanging. Opened as a redirection opens it
// (O_CREAT), so that the kernel's protections for shared sticky folders
// refuse another user's pipe.
bool SafeWriter::Impl::OpenAsItIs(const struct stat& st, std::string* reason) {
  const int opened_fd = OpenAtNonBlocking(folder, name.c_str(), O_WRONLY | O_CREAT);
  if (opened_fd < 0) return Fail(reason, errno);
  struct stat opened {};
  if (::fstat(opened_fd, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
    // Gone meanwhile, and the open made an empty file in its place.
    struct stat now {};
    if (S_ISREG(opened.st_mode) && opened.st_size == 0 && !SameFile(opened, st) &&
        ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) {
      ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(opened_fd);
    return Fail(reason, EAGAIN, "the output changed while it was opened");
  }
  ::close(folder);
  folder = -1;
  kind = Kind::kDirect;
  fd = opened_fd;
  return true;
}

// A file we may not write must not be replaced behind its owner's back; and
// as a redirection opens it (O_CREAT), so that the kernel's protections for
// shared sticky folders (fs.protected_regular) refuse another user's file to
// root as they would refuse a shell's `>`. Nothing is truncated. Kept open to
// read its attributes at the end. Never read or written: left without
// blocking (a pipe here would have been written as it is).
bool SafeWriter::Impl::HoldReplaced(const struct stat& st, std::string* reason) {
  const int opened_fd = RetryOnInterrupt([&] {
    return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  });
  if (opened_fd < 0) return Fail(reason, errno);
  struct stat opened {};
  if (::fstat(opened_fd, &opened) != 0 || !SameFile(opened, st)) {
    struct stat now {};
    if (S_ISREG(opened.st_mode) && opened.st_size == 0 &&
        ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) {
      ::unlinkat(folder, name.c_str(), 0);  // made by the open: the file had gone
    }
    ::close(opened_fd);
    return Fail(reason, EAGAIN, "the output changed while it was opened");
  }
  replaces = true;
  old = st;
  old_fd = opened_fd;
  return true;
}

// An unnamed file: a killed run leaves nothing behind. Joining it to the
// folder later needs /proc (or a privilege we should not rely on).
bool SafeWriter::Impl::CreateNewFile(std::string* reason) {
  struct stat folder_st {};
  if (::fstat(folder, &folder_st) == 0) {
    device = static_cast<std::uint64_t>(folder_st.st_dev);
    RemoveStaleTemporaries(folder, folder_st);
  }
  int new_fd = -1;
  if (ProcFdUsable()) {
    // Nobody can open it by name; the rights a new file gets (umask, the
    // folder's default ACL) are given by the system here.
    new_fd = RetryOnInterrupt([&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (new_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return Fail(reason, errno);
    }
  }
  if (new_fd >= 0) {
    unnamed = true;
    HoldTemporary(new_fd);  // it gets a name at the end
  } else {
    new_fd = CreateNamedTemporary();
    if (new_fd < 0) return Fail(reason, errno);
  }
  kind = Kind::kTemp;
  fd = new_fd;
  return true;
}

// Where the system has no unnamed files: a fresh name of ours, created
// exclusively; -1 with errno when none could be.
int SafeWriter::Impl::CreateNamedTemporary() {
  int new_fd = -1;
  for (int attempt = 0; attempt < 100 && new_fd < 0; ++attempt) {
    MakeTempName(temp);
    // Registered before it exists, so no signal can come between.
    const CreatingTemporary creating;
    slot = RegisterTemporary(folder, temp);
    new_fd = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (new_fd >= 0) {
      HoldTemporary(new_fd);
      break;
    }
    const int err = errno;
    UnregisterTemporary(slot);
    slot = -1;
    temp[0] = '\0';
    errno = err;
    if (err != EEXIST) break;
  }
  return new_fd;
}

bool SafeWriter::OpenReplacing(const InputFile& input, const std::string& path, std::string* reason) {
  const FileStamp stamp = input.Stamp();
  if (!stamp.valid) {
    Abort();
    SetText(reason, language::Tr(N_("only a regular file can be converted in place")));
    return false;
  }
  if (!Open(path, reason)) return false;
  Impl& s = *impl_;
  if (s.kind != Impl::Kind::kTemp || !s.replaces ||
      static_cast<std::uint64_t>(s.old.st_dev) != stamp.device ||
      static_cast<std::uint64_t>(s.old.st_ino) != stamp.inode) {
    Abort();
    SetText(reason, language::Tr(N_("the name no longer leads to the file that was read; left as it is")));
    return false;
  }
  s.bound = true;
  s.stamp = stamp;
  return true;
}

bool SafeWriter::OpenStdout() {
  std::string reason;
  return OpenDescriptor(STDOUT_FILENO, &reason);
}

bool SafeWriter::OpenDescriptor(int fd, std::string* reason) {
  Abort();  // keeps SetSync and SetWalkRoot
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    SetReason(reason, "", EBADF);
    return false;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    SetReason(reason, N_("not open for writing"), EBADF);
    return false;
  }
  impl_->kind = Impl::Kind::kDescriptor;
  impl_->fd = fd;
  return true;
}

bool SafeWriter::Write(const void* data, std::size_t n, std::string* reason) {
  Impl& s = *impl_;
  if (s.kind == Impl::Kind::kNone || s.failed) {
    SetReason(reason, "", EBADF);
    return false;
  }
  if (!WriteAll(s.fd, data, n)) {
    SetReason(reason, "", errno);
    s.failed = true;
    return false;
  }
  return true;
}

void SafeWriter::Abort() {
  Impl& s = *impl_;
  if (s.fd >= 0 && s.kind != Impl::Kind::kDescriptor) ::close(s.fd);
  if (s.temp[0] != '\0' && s.folder >= 0) {
    // Forgotten by the signal handlers only once it is gone (their removing
    // it first does no harm).
    ::unlinkat(s.folder, s.temp, 0);
    UnregisterTemporary(s.slot);
  }
  CloseQuietly(s.folder);
  CloseQuietly(s.old_fd);
  CloseQuietly(s.hold);
  const bool sync = s.sync;
  std::string walk_root = std::move(s.walk_root);
  s = Impl{};
  s.sync = sync;
  s.walk_root = std::move(walk_root);
}

}  // namespace vesmira::platform
