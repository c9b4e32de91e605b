// The converter killed at many points, its flushes failing, and the order of
// flush and rename seen from outside (a system-call trace). After every run
// the target is either as it was or complete, and nothing else is left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/reference.h"

extern char** environ;

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Starts a program with `extra` added to the environment; its output streams
// go to `log`.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& extra, const std::string& log,
            const std::string& input = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = extra;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Exit code, or 128 + the signal that ended it.
int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& log,
               const std::string& input = "/dev/null") {
  return Wait(Start(args, extra, log, input));
}

std::string Preload() { return std::string("LD_PRELOAD=") + VESMIRA_FAULT_PRELOAD; }

std::string LetterText(std::size_t size) {
  std::string s;
  const std::string line = "Labas, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE \xC0\xC8\xD0\r\n";
  while (s.size() < size) s += line;
  s.resize(size);
  return s;
}

bool HasTemporary(const std::set<std::string>& names) {
  for (const auto& n : names) {
    if (n.rfind(".vesmira-", 0) == 0) return true;
  }
  return false;
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
    WriteBytes(logs.File("log"), "");
  }
  std::vector<std::string> Convert(std::vector<std::string> tail) {
    std::vector<std::string> args = {VESMIRA_CONVERT, "-q", "-f", "windows-1257", "-t", "utf-8"};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }
  std::string Log() { return ReadBytes(logs.File("log")); }

  TempDir dir;
  TempDir logs;
};

// Kills at random moments, each signal many times, converting in place and
// to a file that already exists: afterwards the target holds either its old
// content or the whole conversion, and the folder holds nothing else. SIGKILL
// cannot be caught: between the finished file's link under its temporary name
// and the rename (in place: the exchange and the old file's removal) it
// leaves that one name, which the next run writing in the folder removes.
TEST_F(Crash, KilledAtAnyPointLeavesNoTemporaryAndNoTornTarget) {
  const std::string old_text = LetterText(3u << 20);
  const std::string old_out = "the previous output\n";
  WriteBytes(dir.File("in.txt"), old_text);
  WriteBytes(dir.File("out.txt"), old_out);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Convert({"-o", dir.File("expected.txt"), dir.File("in.txt")}),
                       {Preload(), "VESMIRA_FAULT=slow-write"}, logs.File("log")),
            0)
      << Log();
  // How long a run takes, learnt as the runs go: the machine may be busier
  // (or less busy) later than for this first one.
  std::int64_t span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string expected = ReadBytes(dir.File("expected.txt"));
  fs::remove(dir.File("expected.txt"));
  ASSERT_GT(expected.size(), old_text.size());

  struct Case {
    int signal_number;
    const char* fault;  // no-tmpfile: a named temporary, removed by the handler
  } cases[] = {{SIGKILL, "slow-write"}, {SIGTERM, "slow-write"}, {SIGINT, "slow-write"},
               {SIGHUP, "slow-write"},  {SIGTERM, "slow-write,no-tmpfile"},
               {SIGINT, "slow-write,no-tmpfile"}, {SIGHUP, "slow-write,no-tmpfile"}};
  constexpr int kRunsPerCase = 6;
  std::mt19937 random(7);
  int killed = 0, completed = 0, left_by_sigkill = 0;
  const auto one_run = [&](const Case& c, int run) {
    const bool in_place = run % 2 == 0;
    SCOPED_TRACE(std::string(c.fault) + ", signal " + std::to_string(c.signal_number) + ", run " + std::to_string(run));
    const pid_t pid =
        Start(in_place ? Convert({"-i", dir.File("in.txt")}) : Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}),
              {Preload(), std::string("VESMIRA_FAULT=") + c.fault}, logs.File("log"));
    ASSERT_GT(pid, 0);
    // Kills fall anywhere from the start to past the end.
    const std::int64_t delay = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span * 3 / 2 + 1));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, c.signal_number);
    const int status = Wait(pid);
    ASSERT_TRUE(status == 0 || status == 128 + c.signal_number) << status << "\n" << Log();
    if (status == 0) {
      ++completed;
      if (delay < span) span = (span + delay) / 2;  // shorter than thought
    } else {
      ++killed;
      if (delay >= span) span = delay + delay / 4;  // still running: longer than thought
    }
    const std::string target = ReadBytes(dir.File(in_place ? "in.txt" : "out.txt"));
    const std::string& before = in_place ? old_text : old_out;
    EXPECT_TRUE(target == before || target == expected) << "torn target of " << target.size() << " bytes";
    std::set<std::string> names = dir.Names();
    if (c.signal_number == SIGKILL && names.size() == 3 && HasTemporary(names)) {
      ++left_by_sigkill;
      for (const std::string& name : names) {
        if (name.rfind(".vesmira-", 0) != 0) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) << name;
      }
      WriteBytes(dir.File("in.txt"), old_text);
      ASSERT_EQ(RunProgram(Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}), {}, logs.File("log")), 0) << Log();
      names = dir.Names();
    }
    EXPECT_EQ(names, (std::set<std::string>{"in.txt", "out.txt"}));
    WriteBytes(dir.File("in.txt"), old_text);
    WriteBytes(dir.File("out.txt"), old_out);
  };
  for (const Case& c : cases) {
    for (int run = 0; run < kRunsPerCase; ++run) one_run(c, run);
  }
  // The kills must mostly land during the run, or the test proves little;
  // a few more runs where the learnt length was still off.
  for (int more = 0; more < 2 * kRunsPerCase && (killed <= 10 || completed <= 1); ++more)
    one_run(cases[static_cast<std::size_t>(more) % std::size(cases)], more);
  EXPECT_GT(killed, 10);
  EXPECT_GT(completed, 1);
  std::cout << killed << " runs killed, " << completed << " completed, " << left_by_sigkill
            << " left a name to the next run\n";
}

// The one instant no handler can cover, held open: SIGKILL after the finished
// file got its temporary name and before the rename. That name is left,
// complete, and the next run writing in the folder removes it.
TEST_F(Crash, SigkillBeforeTheRenameLeavesOneNameThatTheNextRunRemoves) {
  const std::string text = LetterText(3000);
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "-i" : "-o");
    WriteBytes(dir.File("in.txt"), text);
    WriteBytes(dir.File("out.txt"), "the previous output\n");
    const pid_t pid =
        Start(in_place ? Convert({"-i", dir.File("in.txt")}) : Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}),
              {Preload(), "VESMIRA_FAULT=pause-at-rename"}, logs.File("log"));
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 10000 && !HasTemporary(dir.Names()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(Wait(pid), 128 + SIGKILL);
    std::set<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 3u);
    ASSERT_TRUE(HasTemporary(names));
    EXPECT_EQ(ReadBytes(dir.File("in.txt")), text);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), "the previous output\n");
    WriteBytes(dir.File("other.txt"), "Labas\n");
    EXPECT_EQ(RunProgram(Convert({"-o", dir.File("other_out.txt"), dir.File("other.txt")}), {}, logs.File("log")), 0)
        << Log();
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "out.txt", "other.txt", "other_out.txt"}));
    fs::remove(dir.File("other.txt"));
    fs::remove(dir.File("other_out.txt"));
  }
}

// A flush that fails before the rename leaves the target as it was; one that
// fails on the folder after it is reported, not passed over.
TEST_F(Crash, FailedFlushesAreFailures) {
  const std::string text = LetterText(3000);
  struct Case {
    const char* fault;
    bool replaced;  // the new content is in place, the folder flush failed
  } cases[] = {{"fsync-file", false}, {"fsync-folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteBytes(dir.File("in.txt"), text);
    WriteBytes(logs.File("log"), "");
    EXPECT_EQ(RunProgram(Convert({"-i", dir.File("in.txt")}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                  logs.File("log")),
              1);
    EXPECT_NE(Log().find("Input/output error"), std::string::npos) << Log();
    if (c.replaced) {
      EXPECT_NE(ReadBytes(dir.File("in.txt")), text);
      EXPECT_NE(Log().find("folder"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(ReadBytes(dir.File("in.txt")), text);
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// Many small files in place, committed in batches: a kill at any moment
// (among the writes, or among the replacements, which a batch makes one
// after another once their flush is shared) leaves each file with its old
// content or its whole conversion, and nothing else in its folder.
TEST_F(Crash, KilledDuringABatchLeavesEachFileWholeOldOrWholeNew) {
  constexpr int kFolders = 3, kFiles = 40;
  auto name = [](int f, int k) { return "d" + std::to_string(f) + "/f" + std::to_string(k) + ".txt"; };
  auto fill = [&](const std::string& root) {
    for (int f = 0; f < kFolders; ++f) {
      fs::create_directories(root + "/d" + std::to_string(f));
      for (int k = 0; k < kFiles; ++k) WriteBytes(root + "/" + name(f, k), LetterText(200 + 7 * k + f));
    }
  };
  const std::string tree = dir.File("tree"), done = dir.File("done");
  fill(done);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Convert({"-r", "-i", done}), {Preload(), "VESMIRA_FAULT=slow-write,slow-rename"}, logs.File("log")), 0)
      << Log();
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::map<std::string, std::string> expected;
  for (int f = 0; f < kFolders; ++f) {
    for (int k = 0; k < kFiles; ++k) expected[name(f, k)] = ReadBytes(done + "/" + name(f, k));
  }
  ASSERT_NE(expected[name(0, 0)], LetterText(200));

  struct Case {
    int signal_number;
    const char* fault;
  } cases[] = {{SIGTERM, "slow-rename"},
               {SIGINT, "slow-rename"},
               {SIGKILL, "slow-write,slow-rename"},
               {SIGTERM, "slow-write,slow-rename"},
               {SIGTERM, "slow-rename,no-tmpfile"},
               {SIGHUP, "slow-write,slow-rename,no-tmpfile"},
               {SIGTERM, "slow-write,slow-unlink"},
               {SIGKILL, "slow-write,slow-unlink"}};
  std::mt19937 random(11);
  int mixed = 0;  // runs that ended with some files converted and some not
  for (const Case& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(c.fault) + ", signal " + std::to_string(c.signal_number) + ", run " +
                   std::to_string(run));
      fs::remove_all(tree);
      fill(tree);
      const pid_t pid = Start(Convert({"-r", "-i", tree}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                              logs.File("log"));
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() * 5 / 4 + 1)));
      ::kill(pid, c.signal_number);
      const int status = Wait(pid);
      ASSERT_TRUE(status == 0 || status == 128 + c.signal_number) << status << "\n" << Log();
      int converted = 0;
      std::size_t left_in_tree = 0;
      for (int f = 0; f < kFolders; ++f) {
        std::set<std::string> names;
        for (int k = 0; k < kFiles; ++k) {
          const std::string now = ReadBytes(tree + "/" + name(f, k));
          const bool old = now == LetterText(200 + 7 * k + f), whole = now == expected[name(f, k)];
          EXPECT_TRUE(old || whole) << name(f, k) << ": torn, " << now.size() << " bytes";
          converted += whole ? 1 : 0;
          names.insert("f" + std::to_string(k) + ".txt");
        }
        // SIGKILL, which no handler sees, may fall in the moment a new file has
        // a name of its own before it takes the old one's, or one replaced
        // file's has not yet gone: one name in the whole tree at most, never
        // the batch's replaced files waiting to be freed. The next run that
        // writes in that folder removes it.
        std::set<std::string> left = test::NamesIn(tree + "/d" + std::to_string(f));
        for (const auto& n : names) left.erase(n);
        left_in_tree += left.size();
        if (c.signal_number != SIGKILL) {
          EXPECT_EQ(left, std::set<std::string>{});
        }
        for (const auto& n : left) EXPECT_TRUE(std::regex_match(n, std::regex(R"(\.vesmira-[a-z0-9]{6})"))) << n;
        if (!left.empty()) {
          const std::string out = tree + "/d" + std::to_string(f) + "/next.out";
          EXPECT_EQ(RunProgram(Convert({"-c", "-o", out, tree + "/" + name(f, 0)}), {}, logs.File("log")), 0) << Log();
          fs::remove(out);
          EXPECT_EQ(test::NamesIn(tree + "/d" + std::to_string(f)), names);
        }
      }
      EXPECT_LE(left_in_tree, 1u);
      if (converted > 0 && converted < kFolders * kFiles) ++mixed;
    }
  }
  // The kills must land inside the batches, or the test proves little.
  EXPECT_GT(mixed, 3);
  std::cout << mixed << " runs ended with some files converted and some not\n";
}

// The files replaced in place are removed on threads of their own while the
// commits go on; however slowly they go (a disk that discards what a removal
// frees), the run ends with each of them gone and every file converted, more
// of them than one batch and than may wait to be removed at once.
TEST_F(Crash, EveryReplacedFileIsGoneWhenTheRunEnds) {
  constexpr int kFolders = 3, kFiles = 250;
  std::map<std::string, std::string> before;
  for (int f = 0; f < kFolders; ++f) {
    fs::create_directories(dir.File("tree/d" + std::to_string(f)));
    for (int k = 0; k < kFiles; ++k) {
      const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(k) + ".txt";
      before[name] = LetterText(200 + k);
      WriteBytes(dir.File("tree/" + name), before[name]);
    }
  }
  EXPECT_EQ(RunProgram(Convert({"-r", "-i", dir.File("tree")}), {Preload(), "VESMIRA_FAULT=slow-unlink"},
                       logs.File("log")),
            0)
      << Log();
  for (int f = 0; f < kFolders; ++f) {
    std::set<std::string> names;
    for (int k = 0; k < kFiles; ++k) names.insert("f" + std::to_string(k) + ".txt");
    EXPECT_EQ(test::NamesIn(dir.File("tree/d" + std::to_string(f))), names);
  }
  for (const auto& [name, text] : before) EXPECT_NE(ReadBytes(dir.File("tree/" + name)), text) << name;
}

// A failed shared flush fails every file of the batch that it covered: each
// stays as it was and is reported; one that fails on the folders after the
// replacements is reported for each file, not passed over.
TEST_F(Crash, FailedFlushesInABatchAreFailures) {
  struct Case {
    const char* fault;
    bool replaced;
  } cases[] = {{"fsync-file", false}, {"fsync-folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir.File("tree"));
    fs::create_directories(dir.File("tree/a"));
    fs::create_directories(dir.File("tree/b"));
    const std::vector<std::string> files = {"tree/a/1.txt", "tree/a/2.txt", "tree/b/3.txt", "tree/b/4.txt"};
    for (const auto& f : files) WriteBytes(dir.File(f), LetterText(1000));
    WriteBytes(logs.File("log"), "");
    EXPECT_EQ(RunProgram(Convert({"-r", "-i", dir.File("tree")}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                         logs.File("log")),
              1);
    for (const auto& f : files) {
      EXPECT_EQ(ReadBytes(dir.File(f)) != LetterText(1000), c.replaced) << f;
      EXPECT_NE(Log().find(f.substr(5) + "': "), std::string::npos) << Log();
    }
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = Log().find("Input/output error", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(errors, files.size()) << Log();
    if (c.replaced) {
      EXPECT_NE(Log().find("folder"), std::string::npos) << Log();
    }
    EXPECT_EQ(test::NamesIn(dir.File("tree/a")), (std::set<std::string>{"1.txt", "2.txt"}));
    EXPECT_EQ(test::NamesIn(dir.File("tree/b")), (std::set<std::string>{"3.txt", "4.txt"}));
  }
}

struct Call {
  std::string name;
  std::string args;
  long result;
};

// In the order they ended; a call that another thread's interrupted in the
// trace is joined again.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  static const std::regex pattern(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex unfinished(R"(^(\d+)\s+(.*) <unfinished \.\.\.>$)");
  static const std::regex resumed(R"(^(\d+)\s+<\.\.\. \w+ resumed>(.*)$)");
  std::map<std::string, std::string> started;  // thread, the call's beginning
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, unfinished)) {
      started[m[1]] = m[2];
      continue;
    }
    if (std::regex_match(line, m, resumed)) line = started[m[1]] + std::string(m[2]);
    if (std::regex_search(line, m, pattern)) calls.push_back({m[1], m[2], std::stol(m[3])});
  }
  return calls;
}

// Seen from outside: the new content is flushed before it takes the old
// one's name, and the folder after.
TEST_F(Crash, FlushComesBeforeTheRenameAndTheFolderFlushAfter) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteBytes(dir.File("in.txt"), LetterText(5000));
  const std::string trace = logs.File("trace");
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,rename,renameat,renameat2,linkat"};
  for (const auto& a : Convert({"-i", dir.File("in.txt")})) args.push_back(a);
  const int traced = RunProgram(args, {}, logs.File("log"));
  if (traced != 0 && Log().find("PTRACE") != std::string::npos) GTEST_SKIP() << "no ptrace here: " << Log();
  ASSERT_EQ(traced, 0) << Log();
  const std::vector<Call> calls = ReadTrace(trace);
  int flush = -1, link = -1, rename = -1, folder_flush = -1;
  std::string flushed_fd;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const Call& c = calls[i];
    ASSERT_EQ(c.result, 0) << c.name << "(" << c.args << ")";
    if (c.name == "fsync" || c.name == "fdatasync") {
      if (flush < 0) {
        flush = i;
        flushed_fd = c.args;
      } else {
        folder_flush = i;
      }
    } else if (c.name == "linkat") {
      link = i;
      // The unnamed file that was flushed is the one given a name.
      EXPECT_NE(c.args.find("/proc/self/fd/" + flushed_fd + "\""), std::string::npos) << c.args;
    } else if (c.name.rfind("rename", 0) == 0) {
      rename = i;
      EXPECT_NE(c.args.find("\"in.txt\""), std::string::npos) << c.args;
    }
  }
  ASSERT_GE(flush, 0);
  ASSERT_GE(rename, 0);
  EXPECT_LT(flush, rename);
  if (link >= 0) {
    EXPECT_LT(flush, link);
    EXPECT_LT(link, rename);
  }
  EXPECT_GT(folder_flush, rename);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
}

// Seen from outside, many files in place share their flushes: a few for
// the whole batch instead of two a file, every new file flushed before the
// first replacement, and the folders after the last.
TEST_F(Crash, ABatchSharesItsFlushes) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  constexpr int kFiles = 40;
  for (int k = 0; k < kFiles; ++k) {
    fs::create_directories(dir.File("tree/d" + std::to_string(k % 2)));
    WriteBytes(dir.File("tree/d" + std::to_string(k % 2) + "/f" + std::to_string(k) + ".txt"), LetterText(300 + k));
  }
  const std::string trace = logs.File("trace");
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2"};
  for (const auto& a : Convert({"-r", "-i", dir.File("tree")})) args.push_back(a);
  const int traced = RunProgram(args, {}, logs.File("log"));
  if (traced != 0 && Log().find("PTRACE") != std::string::npos) GTEST_SKIP() << "no ptrace here: " << Log();
  ASSERT_EQ(traced, 0) << Log();
  int flushes = 0, renames = 0, first_rename = -1, last_rename = -1, first_flush = -1, last_flush = -1;
  const std::vector<Call> calls = ReadTrace(trace);
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const Call& c = calls[i];
    ASSERT_EQ(c.result, 0) << c.name << "(" << c.args << ")";
    if (c.name.rfind("rename", 0) == 0) {
      ++renames;
      if (first_rename < 0) first_rename = i;
      last_rename = i;
    } else {
      ++flushes;
      if (first_flush < 0) first_flush = i;
      last_flush = i;
    }
  }
  EXPECT_EQ(renames, kFiles);
  EXPECT_LE(flushes, 4);
  EXPECT_LT(first_flush, first_rename);
  EXPECT_GT(last_flush, last_rename);
  for (int k = 0; k < kFiles; ++k) {
    EXPECT_NE(ReadBytes(dir.File("tree/d" + std::to_string(k % 2) + "/f" + std::to_string(k) + ".txt")),
              LetterText(300 + k));
  }
}

// Another process acts on the input between the converter's last look at it
// and the replacement: the file that is there afterwards is whatever that
// process left, never the conversion of something else, and the run fails.
TEST_F(Crash, InPlaceReplacesOnlyTheFileItReadUnchanged) {
  const std::string input = dir.File("in.txt"), other = dir.File("other.txt");
  const std::string text = LetterText(5000);
  std::string rewritten = text;
  rewritten[0] = '#';
  struct Row {
    const char* fault;
    std::string after;  // in.txt afterwards
  } rows[] = {
      {"swap-at-rename", "someone else's file\n"},
      {"append-at-rename", text + "appended\n"},
      {"rewrite-at-link", rewritten},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    WriteBytes(input, text);
    WriteBytes(other, "someone else's file\n");
    const int status = RunProgram(Convert({"-i", input}),
                                  {Preload(), std::string("VESMIRA_FAULT=") + row.fault, "VESMIRA_FAULT_FILE=" + input,
                                   "VESMIRA_FAULT_OTHER=" + other},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    EXPECT_TRUE(ReadBytes(input) == row.after) << "in.txt holds " << ReadBytes(input).size() << " bytes";
    fs::remove(other);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// An input cut short while it is read is an input error in both
// conversions: nothing is written, and the run fails.
TEST_F(Crash, InputThatShrinksWhileReadWritesNothing) {
  const std::string input = dir.File("in.txt"), output = dir.File("out.txt");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--letters-only"}}) {
    SCOPED_TRACE(mode.empty() ? "full" : mode[0]);
    WriteBytes(input, LetterText(5u << 20));
    std::vector<std::string> tail = mode;
    for (const std::string& a : {std::string("-o"), output, input}) tail.push_back(a);
    const int status = RunProgram(Convert(tail), {Preload(), "VESMIRA_FAULT=shrink-at-read", "VESMIRA_FAULT_FILE=" + input},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    EXPECT_LT(fs::file_size(input), 5u << 20);  // the fault did cut it
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// Standard input without -f is read for detection first (64 MiB), then
// converted: a read error after that is a failure like any other.
TEST_F(Crash, StandardInputReadErrorPastTheDetectionBufferIsAFailure) {
  const std::string input = dir.File("in.txt"), output = dir.File("out.txt");
  WriteBytes(input, LetterText(100u << 20));
  const std::vector<std::string> args = {VESMIRA_CONVERT, "-q", "-t", "utf-8", "-o", output};
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=stdin-eio-at-70m"}, logs.File("log"), input), 1) << Log();
  EXPECT_NE(Log().find("Input/output error"), std::string::npos) << Log();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
}

// A folder walk's subfolder swapped for a link elsewhere while the run goes
// on: the files listed below it are not reached through the link. One file
// at a time, so that the swap (at the first file's rename) comes before the
// subfolder's file is opened: with few descriptors to spare, a batch of
// commits holds one file.
TEST_F(Crash, FolderSwappedForALinkDuringAWalkIsNotFollowed) {
  for (const char* name : {"tree/sub", "outside"}) fs::create_directories(dir.File(name));
  const std::string text = LetterText(3000);
  for (const char* name : {"tree/a.txt", "tree/sub/b.txt", "outside/b.txt"}) WriteBytes(dir.File(name), text);
  for (const std::string& how : {std::string("-i"), std::string("-n1")}) {
    SCOPED_TRACE(how);
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    rlimit few = descriptors;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const int status = RunProgram(Convert({"-r", "-j", "1", how, dir.File("tree")}),
                                  {Preload(), "VESMIRA_FAULT=folder-at-rename,folder-at-link",
                                   "VESMIRA_FAULT_FILE=" + dir.File("tree/sub"), "VESMIRA_FAULT_OTHER=" + dir.File("outside")},
                                  logs.File("log"));
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    EXPECT_EQ(status, 1) << Log();
    EXPECT_TRUE(ReadBytes(dir.File("outside/b.txt")) == text);
    EXPECT_EQ(fs::directory_iterator(dir.File("outside"))->path().filename(), "b.txt");
    fs::remove(dir.File("tree/sub"));
    fs::rename(dir.File("tree/sub.old"), dir.File("tree/sub"));
  }
}

// The same swap once a walked file is open and its output is being written:
// its backup (-b) and its date (-k) are not made through the link either, so
// nothing outside the tree is made, changed or dated; the run fails.
TEST_F(Crash, BackupAndDateOfAWalkedFileAreNotMadeThroughASwappedFolder) {
  for (const char* name : {"tree/sub", "outside"}) fs::create_directories(dir.File(name));
  const std::string text = LetterText(3000), victim = "outside the tree\n";
  const std::vector<std::vector<std::string>> rows = {
      {"-b", "-i"}, {"-b", "-n1"}, {"-k", "-i"}, {"-k", "-n1"}, {"--letters-only", "-k", "-i"}};
  for (const std::vector<std::string>& options : rows) {
    std::string shown;
    for (const std::string& o : options) shown += o + " ";
    SCOPED_TRACE(shown);
    fs::remove_all(dir.File("outside"));
    fs::create_directory(dir.File("outside"));
    // -n1's output exists on both sides too, so that -b has it to keep.
    WriteBytes(dir.File("tree/sub/b.txt"), text);
    WriteBytes(dir.File("tree/sub/b_out.txt"), "an earlier output\n");
    const struct timespec walked_time[2] = {{1200000000, 0}, {1200000000, 0}}, outside_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("tree/sub/b.txt").c_str(), walked_time, 0), 0);
    for (const char* name : {"outside/b.txt", "outside/b_out.txt"}) {
      WriteBytes(dir.File(name), victim);
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), outside_time, 0), 0);
    }
    std::vector<std::string> tail = {"-r", "-j", "1"};
    tail.insert(tail.end(), options.begin(), options.end());
    tail.push_back(dir.File("tree"));
    const int status = RunProgram(Convert(tail),
                                  {Preload(), "VESMIRA_FAULT=folder-at-write", "VESMIRA_FAULT_FILE=" + dir.File("tree/sub"),
                                   "VESMIRA_FAULT_OTHER=" + dir.File("outside")},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    ASSERT_TRUE(fs::is_symlink(dir.File("tree/sub"))) << "the swap did not happen";
    for (const char* name : {"outside/b.txt", "outside/b_out.txt"}) {
      EXPECT_EQ(ReadBytes(dir.File(name)), victim) << name;
      struct stat st {};
      ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << name << " dated through the link";
    }
    fs::remove(dir.File("tree/sub"));
    fs::rename(dir.File("tree/sub.old"), dir.File("tree/sub"));
    std::set<std::string> outside;
    for (const auto& e : fs::directory_iterator(dir.File("outside"))) outside.insert(e.path().filename().string());
    EXPECT_EQ(outside, (std::set<std::string>{"b.txt", "b_out.txt"}));
  }
}

// Where the file system has neither unnamed files nor hard links, -b keeps a
// complete copy all the same, in both conversions.
TEST_F(Crash, BackupWithoutHardLinksIsACompleteCopy) {
  const std::string input = dir.File("in.txt"), text = LetterText(3000);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--letters-only"}}) {
    SCOPED_TRACE(mode.empty() ? "full" : mode[0]);
    WriteBytes(input, text);
    fs::remove(input + "~");
    std::vector<std::string> tail = mode;
    for (const char* a : {"-b", "-i"}) tail.push_back(a);
    tail.push_back(input);
    EXPECT_EQ(RunProgram(Convert(tail), {Preload(), "VESMIRA_FAULT=no-links,no-tmpfile"}, logs.File("log")), 0) << Log();
    EXPECT_TRUE(ReadBytes(input + "~") == text);
    EXPECT_NE(ReadBytes(input).substr(0, 20), text.substr(0, 20));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "in.txt~"}));
  }
}


// Where new files must have names while written: every signal that ends the
// program by default removes them (the -b copy's too); SIGKILL, which none
// can see, leaves one only its owner can read, and the next run in that
// folder removes it.
TEST_F(Crash, EverySignalThatEndsTheRunRemovesItsNamedTemporaries) {
  struct rlimit no_core {0, 0}, old_core {};
  ::getrlimit(RLIMIT_CORE, &old_core);
  ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core file
  const std::string old_text = LetterText(2u << 20);
  const std::string input = dir.File("in.txt");
  WriteBytes(input, old_text);
  ASSERT_EQ(RunProgram(Convert({"-o", dir.File("expected.txt"), input}), {}, logs.File("log")), 0) << Log();
  const std::string expected = ReadBytes(dir.File("expected.txt"));
  fs::remove(dir.File("expected.txt"));
  for (const int signal_number : {SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGTERM, SIGKILL}) {
    for (const int delay_ms : {0, 40, 120}) {
      SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(delay_ms) + " ms");
      WriteBytes(input, old_text);
      fs::remove(input + "~");
      const pid_t pid = Start(Convert({"-b", "-i", input}), {Preload(), "VESMIRA_FAULT=slow-write,no-tmpfile,no-links"},
                              logs.File("log"));
      ASSERT_GT(pid, 0);
      for (int i = 0; i < 10000 && !HasTemporary(dir.Names()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ::kill(pid, signal_number);
      const int status = Wait(pid);
      ASSERT_TRUE(status == 0 || status == 128 + signal_number) << status << "\n" << Log();
      const std::string now = ReadBytes(input);
      EXPECT_TRUE(now == old_text || now == expected) << "torn target of " << now.size() << " bytes";
      std::set<std::string> names = dir.Names();
      names.erase("in.txt~");  // complete or absent: a backup is never torn
      if (fs::exists(input + "~")) {
        // SIGKILL in the instant between claiming the name and the rename
        // onto it leaves the claim, empty (a later -b then refuses the name).
        const std::string backup = ReadBytes(input + "~");
        EXPECT_TRUE(backup == old_text || (signal_number == SIGKILL && backup.empty())) << backup.size();
      }
      if (signal_number != SIGKILL) {
        EXPECT_EQ(names, (std::set<std::string>{"in.txt"}));
        continue;
      }
      // Owner-only while written; in the last instant before its rename, the
      // rights the target gets with it, never more.
      struct stat target {};
      ASSERT_EQ(::stat(input.c_str(), &target), 0);
      for (const auto& name : names) {
        if (name == "in.txt") continue;
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
        EXPECT_TRUE((st.st_mode & 0077) == 0 || (st.st_mode & 07777) == (target.st_mode & 07777))
            << name << " has rights " << std::oct << (st.st_mode & 07777);
      }
      // The next run in the folder clears what the killed one left.
      WriteBytes(dir.File("other.txt"), "Labas\n");
      EXPECT_EQ(RunProgram(Convert({"-o", dir.File("other_out.txt"), dir.File("other.txt")}), {}, logs.File("log")), 0);
      names = dir.Names();
      names.erase("in.txt~");
      EXPECT_EQ(names, (std::set<std::string>{"in.txt", "other.txt", "other_out.txt"}));
      fs::remove(dir.File("other.txt"));
      fs::remove(dir.File("other_out.txt"));
    }
  }
  ::setrlimit(RLIMIT_CORE, &old_core);
}

// Run by the next test in a copy of this program whose flushes fail: writes
// a new file with or without SetSync, exit 0 when the commit succeeded.
TEST(SyncVictim, WritesANewFile) {
  const char* target = std::getenv("VESMIRA_SYNC_TARGET");
  if (target == nullptr) GTEST_SKIP() << "run by Crash.SyncFlushesNewFilesAndAFailedFlushLeavesNothing";
  platform::SafeWriter w;
  w.SetSync(std::getenv("VESMIRA_SYNC_ON") != nullptr);
  std::string reason;
  const bool ok = w.Open(target, &reason) && w.Write("new", 3, &reason) && w.Commit(&reason);
  std::fflush(nullptr);
  ::_exit(ok ? 0 : 1);
}

// A new file is flushed only when asked (the flush is seen failing then),
// and a failed flush leaves no file and no temporary behind.
TEST_F(Crash, SyncFlushesNewFilesAndAFailedFlushLeavesNothing) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string program(self, static_cast<std::size_t>(n));
  const std::string target = "VESMIRA_SYNC_TARGET=" + dir.File("new.txt");
  const std::vector<std::string> args = {program, "--gtest_filter=SyncVictim.*"};
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file", target}, logs.File("log")), 0) << Log();
  EXPECT_EQ(ReadBytes(dir.File("new.txt")), "new");
  fs::remove(dir.File("new.txt"));
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file", target, "VESMIRA_SYNC_ON=1"}, logs.File("log")),
            1)
      << Log();
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file,no-tmpfile", target, "VESMIRA_SYNC_ON=1"},
                       logs.File("log")),
            1)
      << Log();
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace vesmira
