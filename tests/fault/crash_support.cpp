/*
 * Starts the converter as a child process with extra environment entries and its streams
 * redirected, waits for it and reports how it ended, and builds the text the tests convert.
 * RunProgram is Start followed by Wait.
 */
#include "tests/fault/crash_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vesmira::crash {

pid_t Start(std::vector<std::string> args, const std::vector<std::string>& extra, const std::string& log,
            const std::string& input) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra entries are placed ahead of every inherited one.
  std::vector<std::string> env_strings = extra;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error becomes a copy of the log descriptor, so both streams append to one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; any failure gives -1, which Wait
  // also turns into -1.
  return spawned == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& log,
               const std::string& input) {
  return Wait(Start(args, extra, log, input));
}

std::string Preload() { return std::string("LD_PRELOAD=") + VESMIRA_FAULT_PRELOAD; }

std::string LetterText(std::size_t size) {
  std::string s;
  const std::string line = "Labas, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE \xC0\xC8\xD0\r\n";
  while (s.size() < size) s += line;
  // Whole lines are repeated and then cut to exactly `size` bytes, so a size of 0 gives an empty
  // string.
  s.resize(size);
  return s;
}

bool HasTemporary(const std::set<std::string>& names) {
  for (const auto& n : names) {
    // rfind starting at position 0 can only match at the start, so this checks for a prefix.
    if (n.rfind(".vesmira-", 0) == 0) return true;
  }
  return false;
}

}  // namespace vesmira::crash
