// Many writers committed together (SafeWriter::CommitTogether): the flushes
// they share, and the files they replaced in place removed on threads of
// their own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/io.h"
#include "platform/posix/safe_writer.h"

namespace vesmira::platform {
namespace {

// Whether one syncfs() writes every file of the file system the descriptor
// is on, and says so when it could not: local file systems whose own flush
// does that, on kernels that report write errors through it (5.8 on).
bool WholeFileSystemFlush(int fd) {
  static const bool reports_errors = [] {
    struct utsname u {};
    int major = 0, minor = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
  }();
  struct statfs fs {};
  if (!reports_errors || ::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

// A file replaced in place: a descriptor on it, its name gone; or, where no
// descriptor was open, under a temporary name in its folder (whose
// descriptor it owns), registered for the signal handlers until it is gone.
struct OldFile {
  int folder;
  std::string name;
  int slot;
  int fd;
};

// Replaced files are removed on threads of their own, many at once: freeing
// a file's blocks can wait for the disk (a discard, on a file system mounted
// with them), and one file after another those waits were most of a run on
// many small files. Commits go on meanwhile; each name is forgotten by the
// signal handlers once it is gone.
class Removals {
 public:
  // Never destroyed: its threads wait on it until the process ends.
  static Removals& Get() {
    static Removals* removals = new Removals;
    return *removals;
  }

  // Waits while many are pending, so the handlers' slots never run out.
  void Add(std::vector<OldFile> files) {
    std::unique_lock lock(mutex_);
    for (OldFile& f : files) {
      done_.wait(lock, [&] { return queue_.size() + busy_ < kMostPending || threads_ == 0; });
      queue_.push_back(std::move(f));
      if (threads_ == 0 || (threads_ < kMostThreads && queue_.size() > threads_ * kFilesEach)) Start();
      if (threads_ == 0) {
        // No thread to be had: removed here.
        OldFile now = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        Remove(now);
        lock.lock();
        continue;
      }
      work_.notify_one();
    }
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  }

 private:
  static constexpr std::size_t kMostThreads = 16, kFilesEach = 16, kMostPending = 512;

  static void Remove(const OldFile& f) {
    if (f.fd >= 0) {
      ::close(f.fd);  // the last hold on a file without a name: its blocks are freed
      return;
    }
    ::unlinkat(f.folder, f.name.c_str(), 0);
    // A signal's handler that took the name first may still be using the
    // folder: left open then, the process is ending.
    if (UnregisterTemporary(f.slot)) ::close(f.folder);
  }

  void Start() {
    try {
      std::thread([this] { Run(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // As many as there are, then.
    }
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty(); });
      const OldFile f = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      Remove(f);
      lock.lock();
      --busy_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<OldFile> queue_;
  std::size_t busy_ = 0, threads_ = 0;
};

// A new file waiting for its flush.
struct Pending {
  std::uint64_t device;
  int fd;
  std::size_t writer;
};

// The new files reach the disk together: one flush of their whole file
// system where that is known to write them all, else each file's own (which
// also tells, when the shared one failed, which file it was).
void FlushNewFiles(std::vector<Pending> files, const std::function<void(std::size_t writer, int err)>& failed) {
  std::sort(files.begin(), files.end(), [](const Pending& a, const Pending& b) {
    return a.device != b.device ? a.device < b.device : a.writer < b.writer;
  });
  for (std::size_t at = 0; at < files.size();) {
    std::size_t end = at;
    while (end < files.size() && files[end].device == files[at].device) ++end;
    const int first_fd = files[at].fd;
    const bool all = end - at > 1 && WholeFileSystemFlush(first_fd) && ::syncfs(first_fd) == 0;
    for (; !all && at < end; ++at) {
      if (::fsync(files[at].fd) != 0) failed(files[at].writer, errno);
    }
    at = end;
  }
}

// A writer that took its name, its folder still open to be flushed.
struct Placed {
  std::uint64_t device;
  int folder;
  bool flushable;
  std::size_t writer;
  OldFile old;  // its folder filled in when it is a name there
};

// The folder's descriptor goes with a replaced file, which is removed from it.
void LetGo(Placed& p, std::vector<OldFile>* replaced) {
  if (!p.old.name.empty()) {
    p.old.folder = p.folder;
    replaced->push_back(std::move(p.old));
    return;
  }
  ::close(p.folder);
  if (p.old.fd >= 0) replaced->push_back(std::move(p.old));
}

// Each file system's folders flushed once: with one flush of the whole file
// system where that writes them all, else each folder once, its result
// shared by every file in it. The replaced files come back, to be removed.
std::vector<OldFile> FlushFolders(std::vector<Placed> placed, std::vector<bool>* ok,
                                  std::vector<std::string>* reasons) {
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.device < b.device; });
  std::vector<OldFile> replaced;
  for (std::size_t at = 0; at < placed.size();) {
    std::size_t end = at;
    while (end < placed.size() && placed[end].device == placed[at].device) ++end;
    const bool all = end - at > 1 && placed[at].flushable && WholeFileSystemFlush(placed[at].folder) &&
                     ::syncfs(placed[at].folder) == 0;
    std::vector<std::pair<std::uint64_t, std::string>> flushed;  // folders done: inode, what failed
    for (; at < end; ++at) {
      Placed& p = placed[at];
      if (all || !p.flushable) {
        LetGo(p, &replaced);
        continue;
      }
      struct stat st {};
      const std::uint64_t inode = ::fstat(p.folder, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
      auto done = std::find_if(flushed.begin(), flushed.end(), [&](const auto& f) { return f.first == inode; });
      if (done == flushed.end() || inode == 0) {
        std::string why;
        (*ok)[p.writer] = FlushFolderOpen(p.folder, &why);
        (*reasons)[p.writer] = why;
        flushed.emplace_back(inode, (*ok)[p.writer] ? std::string() : why);
      } else {
        (*ok)[p.writer] = done->second.empty();
        (*reasons)[p.writer] = done->second;
      }
      LetGo(p, &replaced);
    }
  }
  return replaced;
}

}  // namespace

std::vector<bool> SafeWriter::CommitTogether(const std::vector<SafeWriter*>& writers,
                                             std::vector<std::string>* reasons) {
  const std::size_t n = writers.size();
  std::vector<bool> ok(n, false), waiting(n, false);
  reasons->assign(n, std::string());
  std::vector<Pending> to_flush;
  for (std::size_t i = 0; i < n; ++i) {
    bool finished = false;
    if (!writers[i]->Prepare(&(*reasons)[i], &finished)) continue;
    ok[i] = finished;
    waiting[i] = !finished;
    if (!waiting[i] || !writers[i]->NeedsFlush()) continue;
    to_flush.push_back({writers[i]->impl_->device, writers[i]->impl_->fd, i});
  }
  FlushNewFiles(std::move(to_flush), [&](std::size_t i, int err) {
    SetReason(&(*reasons)[i], "", err);
    writers[i]->Abort();
    waiting[i] = false;
  });
  // Each takes its name, then each file system's folders are flushed once;
  // the files replaced in place go after that, on threads of their own.
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < n; ++i) {
    if (!waiting[i]) continue;
    Placed p{writers[i]->impl_->device, -1, false, i, {}};
    Leftover old;
    if (!writers[i]->Place(&(*reasons)[i], &p.folder, &p.flushable, &old)) continue;
    p.old = {-1, std::move(old.name), old.slot, old.fd};
    placed.push_back(std::move(p));
    ok[i] = true;
  }
  std::vector<OldFile> replaced = FlushFolders(std::move(placed), &ok, reasons);
  if (!replaced.empty()) Removals::Get().Add(std::move(replaced));
  return ok;
}

void SafeWriter::FinishRemovals() { Removals::Get().Wait(); }

std::size_t MaxWaitingWriters() {
  // Three descriptors each (the new file, its folder, the replaced file),
  // with room left for the inputs and the rest of the program.
  struct rlimit limit {};
  std::size_t most = 512;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto spare = static_cast<std::size_t>(limit.rlim_cur);
    most = std::min(most, spare > 128 ? (spare - 128) / 4 : std::size_t{1});
  }
  return std::max<std::size_t>(most, 1);
}

}  // namespace vesmira::platform
