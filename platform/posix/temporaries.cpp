// Named temporaries: the slots the signal handlers remove them from, their
// names, and the removal of those an earlier run left behind.
#include "platform/posix/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/posix/io.h"

namespace vesmira::platform {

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

}  // namespace vesmira::platform
