/*
 * Linux versions of the platform helpers: standard descriptors, the program's own path, handing
 * targets to the desktop opener, reading a file's first bytes, paths, free memory and the build
 * version. ShellOpen and ShellOpenFile turn their target into an argument for StartOpener, which
 * spawns xdg-open in a new session. A detached thread reaps the opener while the caller waits at
 * most kOpenerGrace for its exit status.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/io.h"

// Passed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace vesmira::platform {
namespace {

bool IsUrl(const std::string& target) {
  // scheme "://" with a scheme of letters, digits, '+', '-', '.' starting with a letter
  const auto colon = target.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = target[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A path becomes an absolute file URL, so that no name (one starting with
// '-', say) can be taken by the opener for an option.
std::string FileUrl(const std::string& path) {
  std::string absolute = path;
  // A relative path is joined to the working directory; if getcwd fails it stays relative.
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) absolute = std::string(cwd) + "/" + absolute;
  }
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  // Every byte outside letters, digits and "/-_.~" is percent-encoded, so a space becomes "%20".
  for (const unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // fcntl fails with EBADF only for a closed descriptor; open then takes the lowest free number,
    // which is fd because the lower ones were checked first.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink does not add a terminator and truncates silently, so a result that fills the buffer
    // may be cut off; the buffer doubles and the read is retried.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// How long an opener may take to fail before it counts as started. A generic
// desktop's opener runs the opened program in the foreground; past this the
// opener is left running and reaped when it ends.
constexpr auto kOpenerGrace = std::chrono::milliseconds(1500);

bool StartOpener(std::string argument) {
  std::string program = "xdg-open";
  // The argument is taken by value so that its data() is writable for argv.
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  // Its own session: the opened program outlives this window and its terminal.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;

  struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool ok = false;
  };
  // Shared so the Outcome outlives this call for the detached reaper.
  auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([pid, outcome] {
      int status = 0;
      const pid_t got = RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
      std::lock_guard<std::mutex> lock(outcome->mutex);
      outcome->ok = got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      outcome->done = true;
      outcome->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: wait here instead.
    int status = 0;
    if (RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::unique_lock<std::mutex> lock(outcome->mutex);
  // Still running after the grace period counts as started (true); otherwise the exit status
  // decides, and only exit code 0 succeeds.
  if (!outcome->ended.wait_for(lock, kOpenerGrace, [&] { return outcome->done; })) return true;
  return outcome->ok;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

const char* SystemName() { return "Linux"; }

bool ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  return StartOpener(IsUrl(target) ? target : FileUrl(target));
}

bool ShellOpenFile(const std::string& path) {
  if (path.empty()) return false;
  return StartOpener(FileUrl(path));
}

std::int64_t ProbeFileStart(const std::string& path, void* buffer, std::size_t n) {
  if (path.empty()) return -1;
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return -1;
  struct stat st {};
  std::int64_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (static_cast<std::size_t>(got) < n) {
      const ssize_t r =
          RetryOnInterrupt([&] { return ::read(fd, bytes + got, n - static_cast<std::size_t>(got)); });
      if (r < 0) {
        got = -1;
        break;
      }
      if (r == 0) break;
      got += r;
    }
  }
  ::close(fd);
  return got;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> cwd(PATH_MAX);
  // On ERANGE the buffer doubles; any other getcwd failure returns the path unchanged.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  std::string base = cwd.data();
  // Avoids a doubled slash when the working directory is "/".
  if (base.empty() || base.back() != '/') base += '/';
  return base + path;
}

std::uint64_t AvailablePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      // "MemAvailable:" is 13 characters; the value is in kiB, so "MemAvailable: 2048 kB" gives
      // 2097152.
      std::istringstream fields(line.substr(13));
      std::uint64_t kib = 0;
      if (fields >> kib) return kib * 1024u;
    }
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  // Without MemAvailable, free plus buffer memory in mem_unit units; 0 when sysinfo fails.
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

FileVersion ProgramFileVersion() {
  FileVersion v;
#if defined(VESMIRA_VERSION_MAJOR)
  v.major = VESMIRA_VERSION_MAJOR;
  v.minor = VESMIRA_VERSION_MINOR;
  v.release = VESMIRA_VERSION_PATCH;
  v.build = VESMIRA_VERSION_TWEAK;
#endif
  return v;
}

}  // namespace vesmira::platform
