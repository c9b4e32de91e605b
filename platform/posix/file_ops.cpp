#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "language/texts.h"
#include "platform/posix/io.h"
#include "platform/posix/temporaries.h"
#include "platform/posix/walk.h"

namespace vesmira::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies `from` into the new file `to_fd`; false with errno set.
bool CopyInto(int from_fd, int to_fd) {
  static thread_local char buffer[1 << 16];
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return ::read(from_fd, buffer, sizeof buffer); });
    if (n < 0) return false;
    if (n == 0) return ::fsync(to_fd) == 0;
    if (!WriteAll(to_fd, buffer, static_cast<std::size_t>(n))) return false;
  }
}

long long Nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool NoHardLinks(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// The folder of `path` and the name in it: reached from `walk_root` without
// following a link when the path lies below it (`*walked` then), else by name.
int OpenFolderOf(const std::string& path, const std::string& walk_root, std::string* name, bool* walked) {
  *walked = Below(walk_root, path);
  if (*walked) {
    std::string folder;
    return OpenFolderBelow(walk_root, path, &folder, name);
  }
  const auto slash = path.find_last_of('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What `path` names: followed through links by name, never below a walk's
// root (a link there is ELOOP). `*reached` tells whether its folder was.
bool StatOf(const std::string& path, const std::string& walk_root, struct stat* st, bool* reached) {
  *reached = true;
  if (walk_root.empty()) return ::stat(path.c_str(), st) == 0;
  std::string name;
  bool walked = false;
  const int folder = OpenFolderOf(path, walk_root, &name, &walked);
  if (folder < 0) {
    *reached = false;
    return false;
  }
  const int done = ::fstatat(folder, name.c_str(), st, walked ? AT_SYMLINK_NOFOLLOW : 0);
  const int err = errno;
  ::close(folder);
  errno = err;
  if (done != 0) return false;
  if (walked && S_ISLNK(st->st_mode)) {
    errno = ELOOP;
    return false;
  }
  return true;
}

bool FailBelow(std::string* reason, int err) {
  if (err != ELOOP) return Fail(reason, err);
  if (reason) *reason = language::Tr(N_("a symbolic link, not followed below a folder given with -r"));
  return false;
}

// A complete copy of the open file `in`, published under `name` in `folder`
// only once written, never over an existing file: written under a registered
// temporary name and renamed without replacing (or linked); where the file
// system has neither (some FUSE), renamed over an empty file of ours that
// claimed the name first.
bool CopyBackup(int in, const struct stat& st, int folder, const std::string& name, std::string* reason) {
  char temp[kTempNameSize];
  int out = -1, slot = -1;
  for (int tries = 0; tries < 100 && out < 0; ++tries) {
    MakeTempName(temp);
    const CreatingTemporary creating;
    slot = RegisterTemporary(folder, temp);
    out = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const int err = errno;
      UnregisterTemporary(slot);
      if (err != EEXIST) return Fail(reason, err);
    }
  }
  if (out < 0) return Fail(reason, EEXIST);
  HoldTemporary(out);
  const auto drop = [&](int err) {
    ::close(out);
    if (UnregisterTemporary(slot)) ::unlinkat(folder, temp, 0);
    return Fail(reason, err);
  };
  if (!CopyInto(in, out) || ::fchmod(out, st.st_mode & 0777) != 0) return drop(errno);
  if (::renameat2(folder, temp, folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    UnregisterTemporary(slot);
    ::close(out);
    return true;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
    if (::linkat(folder, temp, folder, name.c_str(), 0) == 0) {
      UnregisterTemporary(slot);
      ::unlinkat(folder, temp, 0);
      ::close(out);
      return true;
    }
    err = errno;
    if (NoHardLinks(err)) {
      // Neither: the name is claimed by an empty file of our own, which the
      // copy then replaces; nobody else's file can be replaced.
      const int claim_slot = RegisterTemporary(folder, name.c_str());
      const int claim = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (claim < 0) {
        err = errno;
        UnregisterTemporary(claim_slot);
        return drop(err);
      }
      ::close(claim);
      if (::renameat(folder, temp, folder, name.c_str()) != 0) {
        err = errno;
        if (UnregisterTemporary(claim_slot)) ::unlinkat(folder, name.c_str(), 0);
        return drop(err);
      }
      UnregisterTemporary(slot);
      UnregisterTemporary(claim_slot);
      ::close(out);
      return true;
    }
  }
  return drop(err);
}

}  // namespace

PathKind KindOf(const std::string& path, const std::string& walk_root) {
  struct stat st {};
  bool reached = true;
  // Below a walk's root, missing means missing from a folder that was reached.
  if (!StatOf(path, walk_root, &st, &reached)) {
    return walk_root.empty() || (reached && errno == ENOENT) ? PathKind::kMissing : PathKind::kOther;
  }
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

bool NameableInput(const std::string& input, std::string* reason) {
  struct stat st {};
  if (::stat(input.c_str(), &st) != 0) return Fail(reason, errno);
  if (!S_ISREG(st.st_mode)) {
    if (reason) *reason = language::Tr(N_("not a regular file; name the output with -o"));
    return false;
  }
  char* real = ::realpath(FolderOf(input).c_str(), nullptr);
  if (real == nullptr) return Fail(reason, errno);
  const std::string folder = real;
  std::free(real);
  for (const char* system : {"/dev", "/proc", "/sys"}) {
    const std::string root = system;
    if (folder == root || folder.rfind(root + "/", 0) == 0) {
      if (reason) *reason = language::TrFormat("a name in {0}; name the output with -o", {root});
      return false;
    }
  }
  return true;
}

bool GetModificationTime(const std::string& path, std::int64_t* time, std::string* reason,
                         const std::string& walk_root) {
  struct stat st {};
  bool reached = true;
  if (!StatOf(path, walk_root, &st, &reached)) return FailBelow(reason, errno);
  *time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool SetModificationTime(const std::string& path, std::int64_t time, std::string* reason,
                         const std::string& walk_root) {
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time / 1000000000);
  times[1].tv_nsec = static_cast<long>(time % 1000000000);
  if (walk_root.empty()) {
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Fail(reason, errno);
    return true;
  }
  std::string name;
  bool walked = false;
  const int folder = OpenFolderOf(path, walk_root, &name, &walked);
  if (folder < 0) return FailBelow(reason, errno);
  // A link put there meanwhile: its own time at most, never its target's.
  struct stat st {};
  int err = 0;
  if (walked && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
  } else if (walked && S_ISLNK(st.st_mode)) {
    err = ELOOP;
  } else if (::utimensat(folder, name.c_str(), times, walked ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    err = errno;
  }
  ::close(folder);
  return err == 0 || FailBelow(reason, err);
}

bool MakeBackup(const std::string& original, const std::string& backup, std::string* reason,
                const std::string& walk_root) {
  // The file itself, wherever a symbolic link leads: a link to the link
  // would show the new content once the file is replaced. Below a walk's
  // root no link is followed.
  int in = -1;
  if (walk_root.empty()) {
    in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } else {
    std::string name;
    bool walked = false;
    const int folder = OpenFolderOf(original, walk_root, &name, &walked);
    if (folder < 0) return FailBelow(reason, errno);
    in = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (walked ? O_NOFOLLOW : 0));
    const int err = errno;
    ::close(folder);
    errno = err;
  }
  if (in < 0) return FailBelow(reason, errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(in);
    return Fail(reason, S_ISREG(st.st_mode) ? err : EINVAL);
  }
  std::string name;
  bool walked = false;
  const int folder = OpenFolderOf(backup, walk_root, &name, &walked);
  if (folder < 0) {
    const int err = errno;
    ::close(in);
    return FailBelow(reason, err);
  }
  bool ok = true;
  const std::string self = "/proc/self/fd/" + std::to_string(in);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    struct stat after {};
    if (::fstat(in, &after) == 0 && after.st_size == st.st_size && Nanoseconds(after.st_mtim) == Nanoseconds(st.st_mtim)) {
      NoteOwnStatusChange(st.st_dev, st.st_ino, Nanoseconds(st.st_ctim), Nanoseconds(after.st_ctim));
    }
  } else {
    const int err = errno;
    // Only where the file system refuses hard links (or /proc is missing) do we copy.
    ok = (NoHardLinks(err) || err == ENOENT) ? CopyBackup(in, st, folder, name, reason) : Fail(reason, err);
  }
  ::close(folder);
  ::close(in);
  return ok;
}

std::vector<std::string> FilesBelow(const std::string& folder, const std::string& pattern,
                                    std::vector<std::string>* errors) {
  // Every folder is reached from the given one, one name at a time, never
  // through a symbolic link, and listed from that handle: a link to a file or
  // a folder is not followed, so the walk stays inside the tree it was given.
  std::vector<std::string> files;
  const std::string root = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // named by the user: followed
  if (top < 0) {
    errors->push_back(folder + ": " + language::ErrorText(errno));
    return files;
  }
  const auto open_below = [top](const std::vector<std::string>& parts) {
    int fd = ::fcntl(top, F_DUPFD_CLOEXEC, 3);
    for (const std::string& part : parts) {
      if (fd < 0) break;
      const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int err = errno;
      ::close(fd);
      errno = err;
      fd = next;
    }
    return fd;
  };
  std::vector<std::vector<std::string>> pending{{}};
  while (!pending.empty()) {
    const std::vector<std::string> parts = std::move(pending.back());
    pending.pop_back();
    std::string path = root;
    for (const std::string& part : parts) path += (path == "/" ? "" : "/") + part;
    const int fd = open_below(parts);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
      // A folder swapped for a link since it was listed is passed over.
      if (errno != ELOOP && errno != ENOTDIR) errors->push_back(path + ": " + language::ErrorText(errno));
      if (fd >= 0) ::close(fd);
      continue;
    }
    const std::string prefix = path == "/" ? "/" : path + "/";
    std::vector<std::string> folders;
    errno = 0;
    while (const struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(name);
      } else if (S_ISREG(st.st_mode) && MatchesWildcard(pattern, name)) {
        files.push_back(prefix + name);
      }
    }
    if (errno != 0) errors->push_back(path + ": " + language::ErrorText(errno));
    ::closedir(d);
    for (const std::string& name : folders) {
      std::vector<std::string> below = parts;
      below.push_back(name);
      pending.push_back(std::move(below));
    }
  }
  ::close(top);
  std::sort(files.begin(), files.end());
  return files;
}

void RemoveBackup(const std::string& backup, const std::string& walk_root) {
  std::string name;
  bool walked = false;
  const int folder = OpenFolderOf(backup, walk_root, &name, &walked);
  if (folder < 0) return;
  ::unlinkat(folder, name.c_str(), 0);
  ::close(folder);
}

const char* NullDevice() { return "/dev/null"; }

std::vector<std::string> ExpandWildcards(const std::string& argument) { return {argument}; }

}  // namespace vesmira::platform
