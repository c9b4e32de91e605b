#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <new>
#include <system_error>
#include <vector>

#include "language/texts.h"
#include "platform/posix/temporaries.h"
#include "platform/posix/walk.h"

namespace vesmira::platform {
namespace {

void SetReason(std::string* reason, const std::string& what, int err) {
  if (reason) *reason = what.empty() ? language::ErrorText(err) : language::Tr(what) + ": " + language::ErrorText(err);
}

void SetText(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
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

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// --------------------------------------------- named temporaries and signals
//
// A signal that ends the program removes the registered names first: the
// slots below hold (folder, name) pairs the handler can reach without
// allocating.

namespace {

// Enough for a batch of writers waiting together (MaxWaitingWriters) and
// what the workers have in hand.
constexpr int kSlots = 1024;

struct TempSlot {
  std::atomic<int> folder{-1};
  char name[NAME_MAX + 1] = {};
};
TempSlot g_slots[kSlots];

struct sigaction g_previous[_NSIG];

// Creations of registered names under way, in all threads and in this one.
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};
thread_local int t_creating = 0;

// Before the names go: no new creation starts, and those under way in other
// threads end first (for a second at most).
void StopCreations() {
  g_ending.store(true);
  const struct timespec pause = {0, 1000000};
  for (int waited = 0; waited < 1000 && g_creating.load() > t_creating; ++waited) ::nanosleep(&pause, nullptr);
}

void RemoveRegisteredTemporaries() {
  for (TempSlot& slot : g_slots) {
    const int folder = slot.folder.exchange(-1);
    if (folder >= 0) ::unlinkat(folder, slot.name, 0);
  }
}

void OnEndingSignal(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& previous = g_previous[signal_number];
  if (previous.sa_flags & SA_SIGINFO) {
    // The program's own handler decides whether this ends it (exit() still
    // removes them); a profiler's SIGPROF must not take the files away.
    if (previous.sa_sigaction) previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // End the way the signal would have ended us, the names gone first.
    StopCreations();
    RemoveRegisteredTemporaries();
    ::sigaction(signal_number, &previous, nullptr);
    ::raise(signal_number);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  }
  errno = saved_errno;
}

// Every signal whose default action ends the process (SIGXFSZ is ignored, and
// SIGKILL cannot be caught).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

void InstallCleanupHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // exit() from anywhere (a failed allocation far from the writer) skips
    // the writer's own cleanup.
    std::atexit(RemoveRegisteredTemporaries);
    const std::vector<int> signals = EndingSignals();
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int other : signals) sigaddset(&action.sa_mask, other);
    for (const int signal_number : signals) {
      struct sigaction previous {};
      if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
      // Left alone when ignored (nohup): the program does not end on it.
      if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
      g_previous[signal_number] = previous;
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

}  // namespace

int RegisterTemporary(int folder, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > NAME_MAX) return -1;
  InstallCleanupHandlers();
  for (int i = 0; i < kSlots; ++i) {
    TempSlot& slot = g_slots[i];
    int expected = -1;
    // -2 reserves the slot while its name is filled in.
    if (slot.folder.compare_exchange_strong(expected, -2)) {
      std::memcpy(slot.name, name, length + 1);
      slot.folder.store(folder);
      return i;
    }
  }
  return -1;
}

CreatingTemporary::CreatingTemporary() {
  ++t_creating;
  g_creating.fetch_add(1);
  if (g_ending.load()) {
    // The program is ending: no name may come after the handler's look.
    g_creating.fetch_sub(1);
    for (;;) ::pause();
  }
}

CreatingTemporary::~CreatingTemporary() {
  g_creating.fetch_sub(1);
  --t_creating;
}

bool UnregisterTemporary(int index) {
  if (index < 0) return true;
  return g_slots[index].folder.exchange(-1) >= 0;
}

void MakeTempName(char (&name)[kTempNameSize]) {
  static std::atomic<std::uint64_t> counter{0};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Random once a thread, then a counter through the mix below: a name is
  // only taken where none is (a child after fork that repeats its parent's
  // names tries the next).
  thread_local std::uint64_t random = 0;
  thread_local bool seeded = false;
  if (!seeded) {
    seeded = true;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) random = 0;
    random ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&random);
  }
  std::uint64_t seed = random ^ (counter.fetch_add(1) * 0xD6E8FEB86659FD93ull);
  std::memcpy(name, ".vesmira-", 9);
  for (int i = 9; i < 15; ++i) {
    name[i] = kLetters[seed % 36];
    seed = seed / 36 + 0x9E3779B97F4A7C15ull * (seed % 36 + 1);
  }
  name[15] = '\0';
}

void HoldTemporary(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

namespace {

struct OwnChange {
  unsigned long long device, inode;
  long long before, after;
};
std::mutex g_own_mutex;
std::vector<OwnChange> g_own_changes;

}  // namespace

void NoteOwnStatusChange(unsigned long long device, unsigned long long inode, long long before_ns,
                         long long after_ns) {
  std::lock_guard<std::mutex> lock(g_own_mutex);
  g_own_changes.push_back({device, inode, before_ns, after_ns});
}

bool OnlyOwnStatusChanges(unsigned long long device, unsigned long long inode, long long from_ns, long long to_ns) {
  std::lock_guard<std::mutex> lock(g_own_mutex);
  for (std::size_t steps = 0; from_ns != to_ns && steps <= g_own_changes.size(); ++steps) {
    bool moved = false;
    for (const OwnChange& c : g_own_changes) {
      if (c.device == device && c.inode == inode && c.before == from_ns && c.after != from_ns) {
        from_ns = c.after;
        moved = true;
        break;
      }
    }
    if (!moved) return false;
  }
  return from_ns == to_ns;
}

namespace {

bool IsTempName(const char* name) {
  if (std::strncmp(name, ".vesmira-", 9) != 0 || std::strlen(name) != kTempNameSize - 1) return false;
  for (std::size_t i = 9; i < kTempNameSize - 1; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

void RemoveStaleTemporaries(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) == 0) RemoveStaleTemporaries(folder, st);
}

void RemoveStaleTemporaries(int folder, const struct stat& st) {
  {
    static std::mutex mutex;
    static std::vector<std::pair<dev_t, ino_t>> seen;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& f : seen) {
      if (f.first == st.st_dev && f.second == st.st_ino) return;
    }
    seen.emplace_back(st.st_dev, st.st_ino);
  }
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a folder we may not list (or an O_PATH one)
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return;
  }
  while (const struct dirent* e = ::readdir(d)) {
    if (!IsTempName(e->d_name)) continue;
    const int fd = ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat file {}, named {};
    // Only our own plain file, held by no live run, and still the one named.
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_nlink == 1 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, file)) {
      ::unlinkat(folder, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

namespace {

// -------------------------------------------------------------- little parts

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

// Puts a descriptor opened without blocking back in blocking mode.
bool MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens without blocking: a named pipe without a peer must not hang us.
int OpenAtWithoutWaiting(int folder, const char* name, int access) {
  int fd;
  do {
    fd = ::openat(folder, name, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// As OpenAtWithoutWaiting, then blocking again.
int OpenAtNonBlocking(int folder, const char* name, int access) {
  const int fd = OpenAtWithoutWaiting(folder, name, access);
  if (fd < 0) return -1;
  if (!MakeBlocking(fd)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}


std::int64_t ModifiedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t ChangedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// The kernel's own files (/proc, /sys and their kin) state a size that says
// nothing about what a read gives (/proc says 0, /sys a page).
bool SizeMeansNothing(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x62656570:  // configfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
      return true;
    default:
      return false;
  }
}

// The same for a regular file, asked once for each file system a run meets
// (a folder of many files is on one).
bool SizeMeansNothing(int fd, dev_t device) {
  static std::mutex mutex;
  static std::vector<std::pair<dev_t, bool>> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& k : known)
      if (k.first == device) return k.second;
  }
  const bool nothing = SizeMeansNothing(fd);
  std::lock_guard<std::mutex> lock(mutex);
  if (known.size() < 64) known.emplace_back(device, nothing);
  return nothing;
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

bool ProcFdUsable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

// ----------------------------------------------------- extended attributes

std::vector<std::string> ListAttributes(int fd, const std::string& via_path) {
  std::vector<std::string> names;
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = via_path.empty() ? ::flistxattr(fd, buffer.data(), buffer.size())
                                       : ::listxattr(via_path.c_str(), buffer.data(), buffer.size());
    if (n >= 0) {
      for (ssize_t i = 0; i < n;) {
        const std::string name(buffer.data() + i);
        if (!name.empty()) names.push_back(name);
        i += static_cast<ssize_t>(name.size()) + 1;
      }
      return names;
    }
    if (errno != ERANGE) return names;
    buffer.resize(buffer.size() * 8);
  }
  return names;
}

bool GetAttribute(int fd, const std::string& via_path, const std::string& name, std::string* value) {
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const ssize_t n = via_path.empty()
                          ? ::fgetxattr(fd, name.c_str(), buffer.data(), buffer.size())
                          : ::getxattr(via_path.c_str(), name.c_str(), buffer.data(), buffer.size());
    if (n >= 0) {
      value->assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 8);
  }
  return false;
}

// The owning group's own rights in a POSIX ACL held as the system stores it
// (version 2 header, then 8-byte entries), limited by its mask; -1 if none.
int GroupRightsOfAcl(const std::string& acl) {
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return -1;
  int group = -1, mask = 7;
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const auto tag = static_cast<unsigned>(static_cast<unsigned char>(acl[at]) |
                                           static_cast<unsigned char>(acl[at + 1]) << 8);
    const int perm = static_cast<unsigned char>(acl[at + 2]) & 7;
    if (tag == 0x04) group = perm;
    if (tag == 0x10) mask = perm;
  }
  return group < 0 ? -1 : (group & mask);
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::FILE* OpenCStream(const std::string& path) {
  // Opened without waiting: a named pipe with no writer must not hang here
  // (it then fails to seek, as any stream does).
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (f == nullptr && fd >= 0) ::close(fd);
  return f;
}

int SeekCStream(std::FILE* stream, std::int64_t offset, int origin) { return ::fseeko(stream, offset, origin); }

std::int64_t TellCStream(std::FILE* stream) { return ::ftello(stream); }

// The folder of `path`, which lies below `root`, reached from `root` one
// folder at a time without following a symbolic link; the folder's name and
// the file's name in it come back. -1 with errno when it cannot be reached.
int OpenFolderBelow(const std::string& root, const std::string& path, std::string* folder_path,
                    std::string* name) {
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      (prefix != "/" && path[prefix.size()] != '/')) {
    errno = EXDEV;
    return -1;
  }
  int fd;
  do {
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // named by the user: followed
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  std::size_t at = prefix.size();
  for (;;) {
    while (at < path.size() && path[at] == '/') ++at;
    const std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) break;
    const std::string part = path.substr(at, slash - at);
    const int next = part == ".." ? (errno = EXDEV, -1)
                                  : ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// ---------------------------------------------------------------- InputFile

struct InputFile::Impl {
  int fd = -1;
  bool owned = true;
  mode_t mode = 0;             // its type, as opened
  FileStamp stamp;
  std::int64_t expected = -1;  // a regular file's size: it must not end before it
  std::int64_t consumed = 0;   // read from fd so far
  bool at_end = false;         // a read found the end
  std::string head;            // given back, read before fd
  std::size_t head_at = 0;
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
  if (!Adopt(OpenAtWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY), reason)) return false;
  // A pipe or a terminal gives its bytes once: only read as a stream (a
  // probe of its first bytes would take them from the conversion).
  const mode_t mode = impl_->mode;
  if (!S_ISREG(mode) && (S_ISFIFO(mode) || S_ISSOCK(mode) || ::isatty(impl_->fd))) {
    Close();
    SetText(reason, language::Tr(N_("a pipe or a terminal, which is read only as a stream")));
    return false;
  }
  return true;
}

bool InputFile::OpenBelow(const std::string& root, const std::string& path, std::string* reason) {
  Close();
  std::string folder, name;
  const int parent = OpenFolderBelow(root, path, &folder, &name);
  if (parent < 0) {
    SetReason(reason, "", errno);
    return false;
  }
  const int fd = OpenAtWithoutWaiting(parent, name.c_str(), O_RDONLY | O_NOFOLLOW);
  const int err = errno;
  ::close(parent);
  errno = err;
  return Adopt(fd, reason);
}

bool InputFile::Adopt(int fd, std::string* reason) {
  if (fd < 0) {
    SetReason(reason, errno == ELOOP ? N_("a symbolic link, not followed below a folder given with -r") : "", errno);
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
  // Opened without waiting; a regular file never waits anyway (the flag has
  // no effect there), so only the rest are put back to blocking reads.
  if (!S_ISREG(st.st_mode) && !MakeBlocking(fd)) {
    SetReason(reason, "", errno);
    ::close(fd);
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  impl_->mode = st.st_mode;
  if (S_ISREG(st.st_mode)) {
    impl_->stamp.valid = true;
    impl_->stamp.device = static_cast<std::uint64_t>(st.st_dev);
    impl_->stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    impl_->stamp.size = static_cast<std::int64_t>(st.st_size);
    impl_->stamp.modified_ns = ModifiedNs(st);
    impl_->stamp.changed_ns = ChangedNs(st);
    if (SizeMeansNothing(fd, st.st_dev)) {
      impl_->stamp.valid = false;  // never replaced in place either
    } else {
      impl_->expected = impl_->stamp.size;
    }
  }
  return true;
}

bool InputFile::OpenStream(const std::string& path, std::string* reason) {
  Close();
  if (path.empty()) {
    SetReason(reason, "", ENOENT);
    return false;
  }
  if (!Adopt(OpenAtWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY), reason)) return false;
  if (!S_ISFIFO(impl_->mode)) return true;
  // Opened without waiting, a named pipe with no writer yet reads as empty;
  // as a shell's `<` does, wait for the writer: until it has written or come
  // and gone (a second, blocking open would wait for a writer that came and
  // went already).
  pollfd p{impl_->fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || !MakeBlocking(impl_->fd)) {
    SetReason(reason, "", errno);
    Close();
    return false;
  }
  return true;
}

void InputFile::GiveBack(std::string head) {
  if (!impl_) return;
  impl_->head = std::move(head);
  impl_->head_at = 0;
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
  if (S_ISREG(st.st_mode)) {
    if (impl_->expected < 0) return SizeMeansNothing(impl_->fd) ? 0 : static_cast<std::int64_t>(st.st_size);
    impl_->expected = static_cast<std::int64_t>(st.st_size);
    return impl_->expected;
  }
  if (S_ISBLK(st.st_mode)) {
    const off_t end = ::lseek(impl_->fd, 0, SEEK_END);
    if (end < 0 || ::lseek(impl_->fd, 0, SEEK_SET) != 0) {
      SetReason(reason, "", errno);
      return -1;
    }
    return static_cast<std::int64_t>(end);
  }
  SetReason(reason, N_("size unknown"), ESPIPE);
  return -1;
}

std::int64_t InputFile::Read(void* buffer, std::size_t n, std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, "", EBADF);
    return -1;
  }
  Impl& f = *impl_;
  if (f.head_at < f.head.size()) {
    const std::size_t take = std::min(n, f.head.size() - f.head_at);
    std::memcpy(buffer, f.head.data() + f.head_at, take);
    f.head_at += take;
    if (f.head_at == f.head.size()) std::string().swap(f.head), f.head_at = 0;
    return static_cast<std::int64_t>(take);
  }
  if (f.at_end) return 0;
  for (;;) {
    const ssize_t got = ::read(f.fd, buffer, n);
    if (got > 0) f.consumed += got;
    if (got == 0 && n > 0 && f.consumed < f.expected) {
      SetText(reason, language::TrFormat("the file shrank while it was read ({0} of {1} bytes)",
                                         {std::to_string(f.consumed), std::to_string(f.expected)}));
      return -1;
    }
    // A regular file gives less than asked only at its end: one read does
    // for a small file, with no second one to find the end. (A terminal may
    // give more after an end.)
    if (f.expected >= 0 && n > 0 && static_cast<std::size_t>(got) < n && f.consumed == f.expected) f.at_end = true;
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

FileStamp InputFile::Stamp() const { return impl_ ? impl_->stamp : FileStamp{}; }

// --------------------------------------------------------------- SafeWriter

struct SafeWriter::Impl {
  enum class Kind { kNone, kDirect, kDescriptor, kTemp };
  Kind kind = Kind::kNone;
  int fd = -1;
  int folder = -1;         // the target's folder; every step works from it
  bool folder_flushable = false;
  std::string name;        // the target's name in `folder`
  bool unnamed = false;    // O_TMPFILE: no name until it is complete
  char temp[kTempNameSize] = {};  // a named temporary, when there is one
  int slot = -1;           // its signal-cleanup slot
  int hold = -1;           // keeps it locked as in use once its descriptor is closed
  bool replaces = false;
  struct stat old {};      // the replaced file
  int old_fd = -1;         // opened on it, to read its extended attributes
  std::string old_via;     // or its /proc path, when only an O_PATH could be had
  bool bound = false;      // OpenReplacing: the file must be the input, unchanged
  FileStamp stamp;
  bool sync = false;
  bool failed = false;
  bool keep_old = false;   // in place: the replaced file stays under `temp` for the caller to remove
  bool old_left = false;   // and it did
  std::string notice;
  std::string walk_root;   // kept across Abort, as `sync` is
  std::uint64_t device = ~std::uint64_t{0};  // the target's file system
};

SafeWriter::SafeWriter() : impl_(std::make_unique<Impl>()) { IgnoreFileSizeSignal(); }

SafeWriter::~SafeWriter() { Abort(); }

void SafeWriter::SetSync(bool sync) { impl_->sync = sync; }

void SafeWriter::SetWalkRoot(const std::string& root) { impl_->walk_root = root; }

const std::string& SafeWriter::Notice() const { return impl_->notice; }

namespace {

// Splits at the last slash: the folder to open and the name in it.
bool SplitTarget(const std::string& path, std::string* folder, std::string* name) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
  return !name->empty() && *name != "." && *name != "..";
}

int OpenFolder(const std::string& path, bool* flushable) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  *flushable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    // A folder we may write but not list: work from it all the same.
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return fd;
}

}  // namespace

bool SafeWriter::Open(const std::string& target, std::string* reason) {
  const bool sync = impl_->sync;
  std::string walk_root = impl_->walk_root;
  Abort();
  impl_->sync = sync;
  impl_->walk_root = std::move(walk_root);
  Impl& s = *impl_;
  try {
    if (target.empty()) {
      SetReason(reason, N_("empty file name"), ENOENT);
      return false;
    }
    const int descriptor = DescriptorOfName(target);
    if (descriptor >= 0) return OpenDescriptor(descriptor, reason);

    std::string folder_path, name;
    if (!SplitTarget(target, &folder_path, &name)) {
      SetReason(reason, "", EISDIR);
      return false;
    }
    bool flushable = false;
    const bool walked = Below(s.walk_root, target);
    int folder = -1;
    if (walked) {
      std::string ignored_folder, ignored_name;
      folder = OpenFolderBelow(s.walk_root, target, &ignored_folder, &ignored_name);
      flushable = folder >= 0;
    } else {
      folder = OpenFolder(folder_path, &flushable);
    }
    if (folder < 0) {
      SetReason(reason, "", errno);
      return false;
    }
    auto fail = [&](int err, const std::string& what = "") {
      SetReason(reason, what, err);
      CloseQuietly(folder);
      return false;
    };

    struct stat st {};
    bool exists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISLNK(st.st_mode) && walked) {
      return fail(ELOOP, "a symbolic link, not followed below a folder given with -r");
    }
    if (exists && S_ISLNK(st.st_mode)) {
      // The system follows it, with its protections for links in shared
      // folders, exactly as it would for a shell's redirection.
      const int path_fd = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
      if (path_fd < 0) {
        if (errno == ENOENT) return fail(ENOENT, "the symbolic link leads nowhere");
        return fail(errno);
      }
      struct stat final_st {};
      if (::fstat(path_fd, &final_st) != 0) {
        const int err = errno;
        ::close(path_fd);
        return fail(err);
      }
      if (S_ISREG(final_st.st_mode)) {
        // Replace the file the link leads to, from its own folder, as the
        // system named it; it must still be that file there.
        char buffer[PATH_MAX + 1];
        const ssize_t n = ProcFdUsable()
                              ? ::readlink(ProcFdPath(path_fd).c_str(), buffer, sizeof buffer - 1)
                              : -1;
        const int err = n < 0 ? (ProcFdUsable() ? errno : ENOSYS) : 0;
        ::close(path_fd);
        if (n < 0) return fail(err, "cannot find where the symbolic link leads");
        const std::string final_path(buffer, static_cast<std::size_t>(n));
        std::string final_folder, final_name;
        if (final_path.empty() || final_path[0] != '/' ||
            !SplitTarget(final_path, &final_folder, &final_name)) {
          return fail(ENOENT, "cannot find where the symbolic link leads");
        }
        bool final_flushable = false;
        const int final_fd = OpenFolder(final_folder, &final_flushable);
        if (final_fd < 0) return fail(errno);
        struct stat check {};
        if (::fstatat(final_fd, final_name.c_str(), &check, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(check, final_st)) {
          ::close(final_fd);
          return fail(EAGAIN, "the symbolic link's target changed while it was opened");
        }
        ::close(folder);
        folder = final_fd;
        flushable = final_flushable;
        name = final_name;
        st = check;
      } else if (S_ISDIR(final_st.st_mode)) {
        ::close(path_fd);
        return fail(EISDIR);
      } else {
        ::close(path_fd);
      }
    }
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
      // A device or a pipe (or a link to one) cannot be replaced: written as
      // it is. A pipe without a reader fails (ENXIO) instead of hanging.
      // Opened as a redirection opens it (O_CREAT), so that the kernel's
      // protections for shared sticky folders refuse another user's pipe.
      const int fd = OpenAtNonBlocking(folder, name.c_str(), O_WRONLY | O_CREAT);
      if (fd < 0) return fail(errno);
      struct stat opened {};
      if (::fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
        // Gone meanwhile, and the open made an empty file in its place.
        struct stat now {};
        if (S_ISREG(opened.st_mode) && opened.st_size == 0 && !SameFile(opened, st) &&
            ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) {
          ::unlinkat(folder, name.c_str(), 0);
        }
        ::close(fd);
        return fail(EAGAIN, "the output changed while it was opened");
      }
      ::close(folder);
      s.kind = Impl::Kind::kDirect;
      s.fd = fd;
      return true;
    }
    if (exists) {
      // A file we may not write must not be replaced behind its owner's back;
      // and as a redirection opens it (O_CREAT), so that the kernel's
      // protections for shared sticky folders (fs.protected_regular) refuse
      // another user's file to root as they would refuse a shell's `>`.
      // Nothing is truncated. Kept open to read its attributes at the end.
      // Never read or written: left without blocking (a pipe here would have
      // failed the check just below).
      int old_fd;
      do {
        old_fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
      } while (old_fd < 0 && errno == EINTR);
      if (old_fd < 0) return fail(errno);
      struct stat opened {};
      if (::fstat(old_fd, &opened) != 0 || !SameFile(opened, st)) {
        struct stat now {};
        if (S_ISREG(opened.st_mode) && opened.st_size == 0 &&
            ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) {
          ::unlinkat(folder, name.c_str(), 0);  // made by the open: the file had gone
        }
        ::close(old_fd);
        return fail(EAGAIN, "the output changed while it was opened");
      }
      s.replaces = true;
      s.old = st;
      s.old_fd = old_fd;
    }

    s.folder = folder;
    s.folder_flushable = flushable;
    s.name = name;
    struct stat folder_st {};
    if (::fstat(folder, &folder_st) == 0) {
      s.device = static_cast<std::uint64_t>(folder_st.st_dev);
      RemoveStaleTemporaries(folder, folder_st);
    }
    // An unnamed file: a killed run leaves nothing behind. Joining it to the
    // folder later needs /proc (or a privilege we should not rely on).
    int fd = -1;
    if (ProcFdUsable()) {
      do {
        // Nobody can open it by name; the rights a new file gets (umask,
        // the folder's default ACL) are given by the system here.
        fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        const int err = errno;
        s.folder = -1;
        s.replaces = false;
        CloseQuietly(s.old_fd);
        s.old_fd = -1;
        return fail(err);
      }
    }
    if (fd >= 0) {
      s.unnamed = true;
      HoldTemporary(fd);  // it gets a name at the end
    } else {
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        MakeTempName(s.temp);
        // Registered before it exists, so no signal can come between.
        const CreatingTemporary creating;
        s.slot = RegisterTemporary(folder, s.temp);
        fd = ::openat(folder, s.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) HoldTemporary(fd);
        if (fd < 0) {
          const int err = errno;
          UnregisterTemporary(s.slot);
          s.slot = -1;
          s.temp[0] = '\0';
          if (err != EEXIST) {
            errno = err;
            break;
          }
        }
      }
      if (fd < 0) {
        const int err = errno;
        s.folder = -1;
        s.replaces = false;
        CloseQuietly(s.old_fd);
        s.old_fd = -1;
        return fail(err);
      }
    }
    s.kind = Impl::Kind::kTemp;
    s.fd = fd;
    return true;
  } catch (const std::bad_alloc&) {
    Abort();
    SetReason(reason, "", ENOMEM);
    return false;
  }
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
  const bool sync = impl_->sync;
  std::string walk_root = impl_->walk_root;
  Abort();
  impl_->sync = sync;
  impl_->walk_root = std::move(walk_root);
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
  if (!WriteAll(s.fd, data, n, reason)) {
    s.failed = true;
    return false;
  }
  return true;
}

namespace {

// Owner, group, rights, ACL and extended attributes of the replaced file onto
// the new one. Returns what could not be carried ("" when all was).
std::string CarryOver(int fd, const struct stat& old, int old_fd, const std::string& old_via) {
  std::string missed;
  auto miss = [&](const std::string& what, int err) {
    if (!missed.empty()) missed += "; ";
    missed += language::Tr(what) + " (" + language::ErrorText(err) + ")";
  };
  struct stat now {};
  ::fstat(fd, &now);
  bool group_kept = now.st_gid == old.st_gid;
  const bool owned_alike = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  if (!owned_alike) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) {
      group_kept = true;
    } else {
      const int err = errno;
      if (now.st_uid != old.st_uid) miss(N_("owner"), err);
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
        group_kept = true;
      } else if (now.st_gid != old.st_gid) {
        miss(N_("group"), errno);
      }
    }
  }
  mode_t mode = old.st_mode & 07777;
  // Another group must not get the rights the old group had.
  if (!group_kept) mode &= ~static_cast<mode_t>(070);
  // A change of owner clears the set-ID bits, so the rights go again after it.
  if ((!owned_alike || (now.st_mode & 07777) != mode) && ::fchmod(fd, mode) != 0) miss(N_("permissions"), errno);

  if (old_fd < 0) return missed;  // nothing to read attributes from
  bool acl_carried = true;
  std::string acl;
  const std::vector<std::string> names = ListAttributes(old_fd, old_via);
  bool old_has_acl = false;
  for (const std::string& name : names) old_has_acl = old_has_acl || name == "system.posix_acl_access";
  // The new file may have taken the folder's default ACL; the old had none.
  std::string inherited;
  if (!old_has_acl && GetAttribute(fd, "", "system.posix_acl_access", &inherited)) {
    if (::fremovexattr(fd, "system.posix_acl_access") != 0) miss(N_("ACL"), errno);
    if (::fchmod(fd, mode) != 0) miss(N_("permissions"), errno);
  }
  for (const std::string& name : names) {
    std::string value, current;
    if (!GetAttribute(old_fd, old_via, name, &value)) {
      miss(language::TrFormat("extended attribute {0}", {name}), errno);
      if (name == "system.posix_acl_access") acl_carried = false;
      continue;
    }
    if (name == "system.posix_acl_access") acl = value;
    // Already so (a security label the system gave the new file): leave it.
    if (GetAttribute(fd, "", name, &current) && current == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      miss(name == "system.posix_acl_access" ? std::string("ACL") : language::TrFormat("extended attribute {0}", {name}), errno);
      if (name == "system.posix_acl_access") acl_carried = false;
    }
  }
  if (!acl_carried) {
    // The group bits of a file with an ACL are its mask, which may be wider
    // than what the owning group itself had.
    const int group = acl.empty() ? 0 : GroupRightsOfAcl(acl);
    mode = (mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>((group < 0 ? 0 : group) << 3);
    ::fchmod(fd, mode);
  }
  return missed;
}

}  // namespace

namespace {

constexpr const char* kReplacedMeanwhile = "the file was replaced while it was converted; left as it is";
constexpr const char* kChangedMeanwhile = "the file changed while it was converted; left as it is";

bool Unchanged(const struct stat& st, const FileStamp& stamp) {
  return static_cast<std::uint64_t>(st.st_dev) == stamp.device &&
         static_cast<std::uint64_t>(st.st_ino) == stamp.inode && static_cast<std::int64_t>(st.st_size) == stamp.size &&
         ModifiedNs(st) == stamp.modified_ns;
}

}  // namespace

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
  const bool same = SameFile(out, s.old);
  if (::renameat2(s.folder, s.temp, s.folder, s.name.c_str(), RENAME_EXCHANGE) != 0) {
    // What was there stays under the temporary name; never removed.
    const int err = errno;
    UnregisterTemporary(s.slot);
    s.slot = -1;
    SetReason(reason, std::string("the file changed while it was converted, and putting it back failed; it is now ") +
                          s.temp,
              err);
    s.temp[0] = '\0';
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
    if (s.replaces) {
      const std::string missed = CarryOver(s.fd, s.old, s.old_fd, s.old_via);
      if (!missed.empty()) {
        // In place, nobody may gain rights the file did not give them.
        if (s.bound) {
          SetText(reason, language::TrFormat("cannot keep the file's {0}; left as it is", {missed}));
          Abort();
          return false;
        }
        s.notice = language::TrFormat("could not keep the replaced file's {0}", {missed});
      }
      if (s.old.st_nlink > 1) {
        // Its other names are other links to the old content, which they keep.
        if (!s.notice.empty()) s.notice += "; ";
        s.notice += "the replaced file had other hard links, which keep the old content";
      }
    } else if (!s.unnamed) {
      if (::fchmod(s.fd, 0666 & ~CurrentUmask()) != 0) {
        SetReason(reason, "", errno);
        Abort();
        return false;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    Abort();
    SetReason(reason, "", ENOMEM);
    return false;
  }
}

// The old content is only at risk when something replaces it.
bool SafeWriter::NeedsFlush() const { return impl_->kind == Impl::Kind::kTemp && (impl_->replaces || impl_->sync); }

// After the new file is on disk: it takes the target's name. On success the
// writer is done, and the target's folder is handed back open (*folder) for
// the caller to flush and close.
bool SafeWriter::Place(std::string* reason, int* folder_out, bool* flushable_out, Leftover* old) {
  Impl& s = *impl_;
  if (old) *old = Leftover{};
  try {
    auto fail = [&](int err, const std::string& what = "") {
      SetReason(reason, what, err);
      Abort();
      return false;
    };
    const int fd = s.fd;
    if (s.unnamed) {
      // A new name straight into place when nothing is there; otherwise a
      // short name (removed by the signal handlers) renamed over the target.
      const std::string proc = ProcFdPath(fd);
      bool placed = false;
      if (!s.replaces) {
        if (::linkat(AT_FDCWD, proc.c_str(), s.folder, s.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          placed = true;
        } else if (errno != EEXIST) {
          return fail(errno);
        }
      }
      if (!placed) {
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
          MakeTempName(s.temp);
          const CreatingTemporary creating;
          s.slot = RegisterTemporary(s.folder, s.temp);
          if (::linkat(AT_FDCWD, proc.c_str(), s.folder, s.temp, AT_SYMLINK_FOLLOW) == 0) {
            err = 0;
          } else {
            err = errno;
            UnregisterTemporary(s.slot);
            s.slot = -1;
            s.temp[0] = '\0';
          }
        }
        if (err != 0) return fail(err);
      }
    }
    s.fd = -1;
    // The lock that marks the temporary as in use stays until it is renamed.
    s.hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (::close(fd) != 0) return fail(errno);
    if (s.temp[0] != '\0') {
      if (s.bound) {
        s.keep_old = old != nullptr;
        if (!ExchangeBound(s, reason)) {
          Abort();
          return false;
        }
      } else if (::renameat(s.folder, s.temp, s.folder, s.name.c_str()) != 0) {
        return fail(errno);
      }
      if (s.old_left && s.old_fd >= 0 && ::unlinkat(s.folder, s.temp, 0) == 0) {
        // Its name goes at once (quick: the descriptor still holds it); its
        // blocks are freed, a wait on a disk with discards, when the caller
        // closes that descriptor, off this thread. Killed before that, the
        // system closes it: no name is left behind.
        UnregisterTemporary(s.slot);
        old->fd = s.old_fd;
        s.old_fd = -1;
      } else if (s.old_left) {
        old->name = s.temp;
        old->slot = s.slot;
      } else {
        UnregisterTemporary(s.slot);
      }
      s.slot = -1;
      s.temp[0] = '\0';
    }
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

namespace {

constexpr const char* kFolderNotFlushed = N_("the file is written, but its folder could not be flushed to disk");

// The new name must survive a crash too; a file system that cannot flush a
// folder says EINVAL.
bool FlushFolderOpen(int folder, std::string* reason) {
  if (::fsync(folder) != 0 && errno != EINVAL) {
    SetReason(reason, kFolderNotFlushed, errno);
    return false;
  }
  return true;
}

// The same, where it can be flushed; closes the folder.
bool FlushFolder(int folder, bool flushable, std::string* reason) {
  const bool flushed = !flushable || FlushFolderOpen(folder, reason);
  ::close(folder);
  return flushed;
}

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

}  // namespace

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

std::vector<bool> SafeWriter::CommitTogether(const std::vector<SafeWriter*>& writers,
                                             std::vector<std::string>* reasons) {
  const std::size_t n = writers.size();
  std::vector<bool> ok(n, false), waiting(n, false);
  reasons->assign(n, std::string());
  for (std::size_t i = 0; i < n; ++i) {
    bool finished = false;
    if (!writers[i]->Prepare(&(*reasons)[i], &finished)) continue;
    ok[i] = finished;
    waiting[i] = !finished;
  }
  // The new files reach the disk together: one flush of their whole file
  // system where that is known to write them all, else each file's own.
  std::vector<std::pair<std::uint64_t, std::size_t>> to_flush;  // device, writer
  for (std::size_t i = 0; i < n; ++i) {
    if (waiting[i] && writers[i]->NeedsFlush()) to_flush.emplace_back(writers[i]->impl_->device, i);
  }
  std::sort(to_flush.begin(), to_flush.end());
  for (std::size_t at = 0; at < to_flush.size();) {
    std::size_t end = at;
    while (end < to_flush.size() && to_flush[end].first == to_flush[at].first) ++end;
    const int first_fd = writers[to_flush[at].second]->impl_->fd;
    // Failed: each file's own flush tells which.
    const bool all = end - at > 1 && WholeFileSystemFlush(first_fd) && ::syncfs(first_fd) == 0;
    for (; !all && at < end; ++at) {
      SafeWriter& w = *writers[to_flush[at].second];
      if (::fsync(w.impl_->fd) != 0) {
        SetReason(&(*reasons)[to_flush[at].second], "", errno);
        w.Abort();
        waiting[to_flush[at].second] = false;
      }
    }
    at = end;
  }
  // Each takes its name, then each file system's folders are flushed once;
  // the files replaced in place go after that, on threads of their own.
  struct Placed {
    std::uint64_t device;
    int folder;
    bool flushable;
    std::size_t writer;
    Leftover old;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < n; ++i) {
    if (!waiting[i]) continue;
    Placed p{writers[i]->impl_->device, -1, false, i, {}};
    if (!writers[i]->Place(&(*reasons)[i], &p.folder, &p.flushable, &p.old)) continue;
    placed.push_back(std::move(p));
    ok[i] = true;
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.device < b.device; });
  std::vector<OldFile> replaced;
  // The folder's descriptor goes with a replaced file, which is removed from it.
  auto close_folder = [&](Placed& p) {
    if (p.old.name.empty()) {
      ::close(p.folder);
      if (p.old.fd >= 0) replaced.push_back({-1, {}, -1, p.old.fd});
    } else {
      replaced.push_back({p.folder, std::move(p.old.name), p.old.slot, -1});
    }
  };
  for (std::size_t at = 0; at < placed.size();) {
    std::size_t end = at;
    while (end < placed.size() && placed[end].device == placed[at].device) ++end;
    const bool all = end - at > 1 && placed[at].flushable && WholeFileSystemFlush(placed[at].folder) &&
                     ::syncfs(placed[at].folder) == 0;
    std::vector<std::pair<std::uint64_t, std::string>> flushed;  // folders done: inode, what failed
    for (; at < end; ++at) {
      Placed& p = placed[at];
      if (all || !p.flushable) {
        close_folder(p);
        continue;
      }
      struct stat st {};
      const std::uint64_t inode = ::fstat(p.folder, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
      auto done = std::find_if(flushed.begin(), flushed.end(), [&](const auto& f) { return f.first == inode; });
      if (done == flushed.end() || inode == 0) {
        std::string why;
        ok[p.writer] = FlushFolderOpen(p.folder, &why);
        (*reasons)[p.writer] = why;
        flushed.emplace_back(inode, ok[p.writer] ? std::string() : why);
      } else {
        ok[p.writer] = done->second.empty();
        (*reasons)[p.writer] = done->second;
      }
      close_folder(p);
    }
  }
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

// ---------------------------------------------------------------- WriteLock

WriteLock::~WriteLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // releases the lock
}

bool WriteLock::Acquire(const std::string& path, std::string* reason) {
  std::string folder, name;
  if (!SplitTarget(path, &folder, &name)) {
    SetReason(reason, "", EISDIR);
    return false;
  }
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetReason(reason, "", errno);
    return false;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() > give_up) {
      ::close(fd);
      if (err == EWOULDBLOCK) {
        SetText(reason, language::Tr(N_("another copy of the program keeps it locked")));
      } else {
        SetReason(reason, N_("cannot lock its folder"), err);
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = fd;
  return true;
}

}  // namespace vesmira::platform
