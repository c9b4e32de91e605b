// SafeWriter's commit: what the new file carries over, the flush, and the
// name it takes (in place, only from the very file that was read).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "language/texts.h"
#include "platform/posix/carry_over.h"
#include "platform/posix/io.h"
#include "platform/posix/safe_writer.h"

namespace vesmira::platform {
namespace {

// What the umask is, without changing it (other threads may be creating files).
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

constexpr const char* kReplacedMeanwhile = "the file was replaced while it was converted; left as it is";
constexpr const char* kChangedMeanwhile = "the file changed while it was converted; left as it is";

bool Unchanged(const struct stat& st, const FileStamp& stamp) {
  return static_cast<std::uint64_t>(st.st_dev) == stamp.device &&
         static_cast<std::uint64_t>(st.st_ino) == stamp.inode && static_cast<std::int64_t>(st.st_size) == stamp.size &&
         ModifiedNs(st) == stamp.modified_ns;
}

// Committed as it is: flushed when asked (a regular file only), then closed
// when it is ours.
bool FinishAsItIs(int fd, bool owned, bool sync, std::string* reason) {
  struct stat st {};
  if (sync && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0) {
    SetReason(reason, "", errno);
    if (owned) ::close(fd);
    return false;
  }
  if (owned && ::close(fd) != 0) {
    SetReason(reason, "", errno);
    return false;
  }
  return true;
}

// A new named file was made for our eyes only; it gets the rights any new
// file would.
bool GiveNewFileRights(int fd, std::string* reason) {
  return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0 || Fail(reason, errno);
}

constexpr const char* kFolderNotFlushed = N_("the file is written, but its folder could not be flushed to disk");

}  // namespace

bool FlushFolderOpen(int folder, std::string* reason) {
  if (::fsync(folder) != 0 && errno != EINVAL) {
    SetReason(reason, kFolderNotFlushed, errno);
    return false;
  }
  return true;
}

bool FlushFolder(int folder, bool flushable, std::string* reason) {
  const bool flushed = !flushable || FlushFolderOpen(folder, reason);
  ::close(folder);
  return flushed;
}

// In place, the replacement itself is conditional: the new file and the name
// trade places in one step, and what came out must be the file that was read,
// unchanged; if not, they trade back and the run fails. A rename after a
// check would replace whatever a second process put there in between. On
// success the temporary name holds the old file, which goes.
bool SafeWriter::ExchangeBound(Impl& s, std::string* reason) {
  // Checked just before and again on what the exchange takes out: the first
  // also sees a change that put the times back (the status change time moves
  // with any change, and the exchange itself moves it again).
  struct stat now {};
  if (::fstatat(s.folder, s.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    SetReason(reason, "", errno);
    return false;
  }
  if (!SameFile(now, s.old)) {
    SetText(reason, kReplacedMeanwhile);
    return false;
  }
  // The name leads to the file that is held: its status is the held file's.
  if (!Unchanged(now, s.stamp) ||
      !OnlyOwnStatusChanges(s.stamp.device, s.stamp.inode, s.stamp.changed_ns, ChangedNs(now))) {
    SetText(reason, kChangedMeanwhile);
    return false;
  }
  if (::renameat2(s.folder, s.temp, s.folder, s.name.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) {
      SetReason(reason, "", err);
      return false;
    }
    // No exchange on this file system (NFS, most FUSE): the check made just
    // before is all there is.
    if (::renameat(s.folder, s.temp, s.folder, s.name.c_str()) != 0) {
      SetReason(reason, "", errno);
      return false;
    }
    return true;
  }
  struct stat out {};
  if (::fstatat(s.folder, s.temp, &out, AT_SYMLINK_NOFOLLOW) == 0 && Unchanged(out, s.stamp)) {
    if (s.keep_old) {
      s.old_left = true;  // let go of by the caller, with others at once
      return true;
    }
    // Closed first, the old file goes with its name in one step; the name is
    // forgotten by the signal handlers only once it is gone.
    CloseQuietly(s.old_fd);
    s.old_fd = -1;
    ::unlinkat(s.folder, s.temp, 0);
    UnregisterTemporary(s.slot);
    s.slot = -1;
    s.temp[0] = '\0';
    return true;
  }
  return s.TradeBack(out, reason);
}

// What the exchange took out was not the file that was read, unchanged:
// the two trade back, and the commit fails.
bool SafeWriter::Impl::TradeBack(const struct stat& out, std::string* reason) {
  const bool same = SameFile(out, old);
  if (::renameat2(folder, temp, folder, name.c_str(), RENAME_EXCHANGE) != 0) {
    // What was there stays under the temporary name; never removed.
    const int err = errno;
    UnregisterTemporary(slot);
    slot = -1;
    SetReason(reason, std::string("the file changed while it was converted, and putting it back failed; it is now ") +
                          temp,
              err);
    temp[0] = '\0';
    return false;
  }
  SetText(reason, same ? kChangedMeanwhile : kReplacedMeanwhile);
  return false;
}

// The first step of a commit: what the new file carries over from the one
// it replaces, or a new named file's rights. A descriptor or a file written
// directly has nothing more to do and is committed here (*finished).
bool SafeWriter::Prepare(std::string* reason, bool* finished) {
  Impl& s = *impl_;
  *finished = false;
  if (s.kind == Impl::Kind::kNone || s.failed) {
    SetReason(reason, "", EBADF);
    Abort();
    return false;
  }
  try {
    s.notice.clear();
    if (s.kind == Impl::Kind::kDescriptor || s.kind == Impl::Kind::kDirect) {
      *finished = true;
      const int fd = s.fd;
      const bool owned = s.kind == Impl::Kind::kDirect;
      const bool sync = s.sync;
      *impl_ = Impl{};
      impl_->sync = sync;
      return FinishAsItIs(fd, owned, sync, reason);
    }
    const bool ready = s.replaces ? s.CarryOverFromReplaced(reason) : s.unnamed || GiveNewFileRights(s.fd, reason);
    if (!ready) Abort();
    return ready;
  } catch (const std::bad_alloc&) {
    Abort();
    SetReason(reason, "", ENOMEM);
    return false;
  }
}

// In place, nobody may gain rights the file did not give them: what cannot
// be carried over fails the commit. Otherwise it is a notice.
bool SafeWriter::Impl::CarryOverFromReplaced(std::string* reason) {
  const std::string missed = CarryOver(fd, old, old_fd);
  if (!missed.empty()) {
    if (bound) {
      SetText(reason, language::TrFormat("cannot keep the file's {0}; left as it is", {missed}));
      return false;
    }
    notice = language::TrFormat("could not keep the replaced file's {0}", {missed});
  }
  if (old.st_nlink > 1) {
    // Its other names are other links to the old content, which they keep.
    if (!notice.empty()) notice += "; ";
    notice += "the replaced file had other hard links, which keep the old content";
  }
  return true;
}

// The old content is only at risk when something replaces it.
bool SafeWriter::NeedsFlush() const { return impl_->kind == Impl::Kind::kTemp && (impl_->replaces || impl_->sync); }

// After the new file is on disk: it takes the target's name. On success the
// writer is done, and the target's folder is handed back open (*folder) for
// the caller to flush and close.
bool SafeWriter::Place(std::string* reason, int* folder_out, bool* flushable_out, Leftover* old) {
  Impl& s = *impl_;
  if (old) *old = Leftover{};
  auto failed = [&] {
    Abort();
    return false;
  };
  try {
    if (s.unnamed && !s.NameUnnamedFile(reason)) return failed();
    const int fd = s.fd;
    s.fd = -1;
    // The lock that marks the temporary as in use stays until it is renamed.
    s.hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (::close(fd) != 0) {
      SetReason(reason, "", errno);
      return failed();
    }
    if (s.temp[0] != '\0' && !s.TakeTargetName(old, reason)) return failed();
    *folder_out = s.folder;
    *flushable_out = s.folder_flushable;
    s.folder = -1;
    CloseQuietly(s.old_fd);
    CloseQuietly(s.hold);
    const std::string notice = std::move(s.notice);
    const bool sync = s.sync;
    *impl_ = Impl{};
    impl_->notice = notice;
    impl_->sync = sync;
    return true;
  } catch (const std::bad_alloc&) {
    Abort();
    SetReason(reason, "", ENOMEM);
    return false;
  }
}

// A new name straight into place when nothing is there; otherwise a short
// name (removed by the signal handlers), renamed over the target next.
bool SafeWriter::Impl::NameUnnamedFile(std::string* reason) {
  const std::string proc = ProcFdPath(fd);
  if (!replaces) {
    if (::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return Fail(reason, errno);
  }
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    MakeTempName(temp);
    const CreatingTemporary creating;
    slot = RegisterTemporary(folder, temp);
    if (::linkat(AT_FDCWD, proc.c_str(), folder, temp, AT_SYMLINK_FOLLOW) == 0) {
      err = 0;
    } else {
      err = errno;
      UnregisterTemporary(slot);
      slot = -1;
      temp[0] = '\0';
    }
  }
  return err == 0 || Fail(reason, err);
}

// The temporary name moves over the target's. In place, the replaced file
// may be left to the caller (`old`): as a descriptor, its name already gone,
// or under the temporary name.
bool SafeWriter::Impl::TakeTargetName(Leftover* old_out, std::string* reason) {
  if (bound) {
    keep_old = old_out != nullptr;
    if (!ExchangeBound(*this, reason)) return false;
  } else if (::renameat(folder, temp, folder, name.c_str()) != 0) {
    return Fail(reason, errno);
  }
  if (old_left && old_fd >= 0 && ::unlinkat(folder, temp, 0) == 0) {
    // Its name goes at once (quick: the descriptor still holds it); its
    // blocks are freed, a wait on a disk with discards, when the caller
    // closes that descriptor, off this thread. Killed before that, the
    // system closes it: no name is left behind.
    UnregisterTemporary(slot);
    old_out->fd = old_fd;
    old_fd = -1;
  } else if (old_left) {
    old_out->name = temp;
    old_out->slot = slot;
  } else {
    UnregisterTemporary(slot);
  }
  slot = -1;
  temp[0] = '\0';
  return true;
}

bool SafeWriter::Commit(std::string* reason) {
  bool finished = false;
  if (!Prepare(reason, &finished)) return false;
  if (finished) return true;
  if (NeedsFlush() && ::fsync(impl_->fd) != 0) {
    SetReason(reason, "", errno);
    Abort();
    return false;
  }
  int folder = -1;
  bool flushable = false;
  if (!Place(reason, &folder, &flushable)) return false;
  return FlushFolder(folder, flushable, reason);
}

}  // namespace vesmira::platform
