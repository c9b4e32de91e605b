#pragma once
// Runs the built vesmira-convert as a user would: its own process, standard
// streams from and to real files (or a terminal), exit status and output back.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/reference.h"

extern char** environ;

namespace vesmira::test {

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct RunSettings {
  std::string stdin_bytes;
  std::string stdout_path;             // empty: captured
  bool stderr_on_terminal = false;     // a pseudo-terminal, read back into `err`
  std::optional<rlim_t> address_space;  // RLIMIT_AS for the child
  std::string cwd;                      // empty: inherited
  std::vector<std::string> wrapper;     // a program (full path) that runs the converter, e.g. strace
  std::vector<std::string> environment;  // NAME=value entries added to (or replacing) this process's
};

class Converter {
 public:
  explicit Converter(std::string streams_dir) : dir_(std::move(streams_dir)) {}

  Outcome Run(std::vector<std::string> args, const RunSettings& s = {}) const {
    const std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";
    WriteBytes(in, s.stdin_bytes);
    args.insert(args.begin(), VESMIRA_CONVERT);
    args.insert(args.begin(), s.wrapper.begin(), s.wrapper.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Made before the fork: the child may only call async-signal-safe functions.
    std::vector<std::string> env_entries = s.environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& wanted : s.environment) replaced |= wanted.substr(0, wanted.find('=')) == name;
      if (!replaced) env_entries.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    int master = -1, slave = -1;
    if (s.stderr_on_terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    const std::string out_path = s.stdout_path.empty() ? out : s.stdout_path;
    Outcome o;
    const pid_t pid = ::fork();
    if (pid < 0) return o;
    if (pid == 0) {
      // Only async-signal-safe calls from here on.
      if (!s.cwd.empty() && ::chdir(s.cwd.c_str()) != 0) ::_exit(126);
      const int i = ::open(in.c_str(), O_RDONLY);
      const int w = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = slave >= 0 ? slave : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (i < 0 || w < 0 || e < 0) ::_exit(126);
      ::dup2(i, 0), ::dup2(w, 1), ::dup2(e, 2);
      if (s.address_space) {
        const rlimit limit{*s.address_space, *s.address_space};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (slave >= 0) ::close(slave);
    std::string terminal;
    if (master >= 0) {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        terminal.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(master);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = s.stdout_path.empty() ? ReadBytes(out) : "";
    o.err = master >= 0 ? terminal : ReadBytes(err);
    return o;
  }

 private:
  std::string dir_;
};

}  // namespace vesmira::test
