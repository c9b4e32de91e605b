// The program on the Qt back end where Qt alone has the behaviour: started
// without a display it can reach, or losing it. What every native back end shows of the
// program's windows is the window suite (tests/backends/window_suite.h), run
// here on Qt at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/backends/qt_driver.h"
#include "tests/backends/window_suite.h"
#include "tests/support/temp_dir.h"

namespace vesmira {
namespace {

namespace fs = std::filesystem;

#ifdef VESMIRA_PROGRAM
extern "C" char** environ;

struct Ended {
  bool exited = false;
  int status = -1;  // the exit status, or the signal that ended it
  std::string err;
};

// Runs the windowed program with DISPLAY (nullptr: unset) and Qt's platform
// (nullptr: Qt's own choice), its settings in a folder of its own; `meanwhile`
// gets its pid once it runs. Ends it, and fails, if it outlives 30 s.
Ended RunProgram(const char* display, const char* platform, const fs::path& config,
                 const std::function<void(pid_t)>& meanwhile = {}) {
  std::vector<std::string> env;
  std::string sanitizer = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "ASAN_OPTIONS") {
      sanitizer = entry + ":";
    } else if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" &&
               name != "XDG_CONFIG_HOME") {
      env.push_back(entry);
    }
  }
  // Qt ends the process itself when its connection breaks, its objects still
  // there: in the sanitizer build that is no leak to report (nor an exit status).
  env.push_back(sanitizer + "detect_leaks=0");
  if (display) env.push_back(std::string("DISPLAY=") + display);
  if (platform) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VESMIRA_PROGRAM), nullptr};
  int err[2];
  Ended ended;
  if (::pipe2(err, O_CLOEXEC) != 0) return ended;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  if (pid > 0 && meanwhile) meanwhile(pid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[512];
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the program still runs after 30 s";
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    ended.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  return ended;
}

// The program without a display it can reach says so and exits 1, also
// where Qt itself is told to use X and fails to (it would abort).
TEST(QtProgramTest, WithoutADisplayItSaysSoAndExits1) {
  test::TempDir config;
  struct Case {
    const char* display;   // nullptr: unset
    const char* platform;  // nullptr: Qt's choice
  };
  for (const Case c : {Case{nullptr, nullptr}, Case{":97531", nullptr}, Case{"unix:/nonexistent/socket", nullptr},
                       Case{":97531", "xcb"}}) {
    const Ended e = RunProgram(c.display, c.platform, config.path());
    const std::string shown = std::string(c.display ? c.display : "(none)") + (c.platform ? " on xcb" : "");
    ASSERT_TRUE(e.exited) << shown << ": signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1) << shown;
    EXPECT_NE(e.err.find("No window system is available."), std::string::npos) << shown << ": " << e.err;
  }
}

// A real X server that dies while the program starts, at moments spread over
// its start and once its window is shown: whether the program found no
// server, lost it while Qt connected, or lost it later, it says so on
// standard error and exits 1; it is never ended by a signal (a core dump).
TEST(QtProgramTest, DisplayLostWhileStartingSaysSoAndExits1) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  test::TempDir config;
  const bool can_see_windows = ::access("/usr/bin/xwininfo", X_OK) == 0;
  for (const int delay_ms : {0, 100, 200, 400, 700, -1}) {
    if (delay_ms < 0 && !can_see_windows) continue;
    SCOPED_TRACE(delay_ms < 0 ? std::string("once shown") : std::to_string(delay_ms) + " ms");
    // A server on a free display number, which it writes once it listens.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      ::close(ready[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1), ::dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    const Ended e = RunProgram(display.c_str(), nullptr, config.path(), [&](pid_t) {
      if (delay_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      } else {
        const std::string look = "/usr/bin/xwininfo -display " + display + " -name Vesmira 2>/dev/null | grep -q IsViewable";
        for (int i = 0; i < 300 && std::system(look.c_str()) != 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ::kill(server, SIGKILL);
    });
    ::waitpid(server, nullptr, 0);
    ::unlink(("/tmp/.X" + number + "-lock").c_str());
    ::unlink(("/tmp/.X11-unix/X" + number).c_str());
    ASSERT_TRUE(e.exited) << "signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_TRUE(e.err.find("No window system is available.") != std::string::npos ||
                e.err.find("connection") != std::string::npos)
        << e.err;
  }
}
#endif

}  // namespace
}  // namespace vesmira

namespace vesmira::window_suite {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ProgramWindow, widgets::conformance::QtDriver);
}  // namespace vesmira::window_suite
