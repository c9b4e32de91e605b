// Where vesmira-convert's output goes and how: unchanged files left alone in
// place, progress, --sync, closed standard descriptors, pipes as inputs,
// naming rules for regular files only, and output that had already begun.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

// In place, a file whose conversion is the same bytes is not rewritten: same
// file, same date, no mark added.
TEST_F(CliFull, InPlaceLeavesUnchangedFilesAlone) {
  WriteBytes(dir.File("ascii.txt"), "plain text\n");
  WriteBytes(dir.File("empty.txt"), "");
  WriteBytes(dir.File("utf8.txt"), utf8);
  WriteBytes(dir.File("w.txt"), sentence_w1257);
  std::map<std::string, std::pair<std::int64_t, fs::file_time_type>> before;
  for (const char* name : {"ascii.txt", "empty.txt", "utf8.txt"}) {
    fs::last_write_time(dir.File(name), fs::file_time_type::clock::now() - std::chrono::hours(48));
    before[name] = {Inode(dir.File(name)), fs::last_write_time(dir.File(name))};
  }
  const Outcome o = Run({"-v", "-i", dir.File("ascii.txt"), dir.File("empty.txt"), dir.File("utf8.txt"),
                         dir.File("w.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& [name, stamp] : before) {
    EXPECT_EQ(Inode(dir.File(name)), stamp.first) << name;
    EXPECT_EQ(fs::last_write_time(dir.File(name)), stamp.second) << name;
    EXPECT_NE(o.err.find("'" + dir.File(name) + "': left as it is"), std::string::npos) << o.err;
  }
  EXPECT_EQ(ReadBytes(dir.File("ascii.txt")), "plain text\n");
  EXPECT_EQ(ReadBytes(dir.File("empty.txt")), "");
  EXPECT_EQ(ReadBytes(dir.File("utf8.txt")), utf8);
  EXPECT_EQ(Run({"-f", "utf-8", "-t", "1257"}, ReadBytes(dir.File("w.txt"))).out, sentence_w1257);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"ascii.txt", "empty.txt", "utf8.txt", "w.txt"}));
}

TEST_F(CliFull, ProgressOnlyOnATerminalOrWhenAsked) {
  std::string big;
  while (big.size() < (std::size_t{24} << 20)) big += sentence_w1257;
  WriteBytes(dir.File("big.txt"), big);
  const auto run = [&](std::vector<std::string> args, bool terminal) {
    RunSettings s;
    s.stderr_on_terminal = terminal;
    s.stdout_path = "/dev/null";
    args.push_back(dir.File("big.txt"));
    return converter.Run(args, s);
  };
  Outcome o = run({"-f", "1257", "--progress"}, true);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("MiB of 24.0 MiB"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("/s"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("left"), std::string::npos) << o.err;
  o = run({"-f", "1257", "--progress"}, false);  // forced into a file
  EXPECT_NE(o.err.find("MiB of 24.0 MiB"), std::string::npos) << o.err;
  o = run({"-f", "1257", "--progress", "-q"}, true);
  EXPECT_EQ(o.err, "");
  o = run({"-f", "1257"}, false);  // automatic: never when not a terminal
  EXPECT_EQ(o.err, "");
  // Short work on a terminal: nothing to show.
  RunSettings small;
  small.stderr_on_terminal = true;
  WriteBytes(dir.File("small.txt"), sentence_w1257);
  o = converter.Run({"-f", "1257", "-o", dir.File("small.out"), dir.File("small.txt")}, small);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

// --sync flushes a new output to disk too (a replaced one always is); seen
// from outside, in the system calls the program makes.
TEST_F(CliFull, SyncFlushesNewOutputs) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  WriteBytes(dir.File("a.txt"), sentence_w1257);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under a tracer
  const auto flushes = [&](std::vector<std::string> args) {
    RunSettings s;
    const std::string log = streams.path().string() + "/trace";
    s.wrapper = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", log};
    args.insert(args.begin(), {"-f", "1257"});
    const Outcome o = converter.Run(args, s);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string trace = ReadBytes(log);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = trace.find("sync(", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  const std::size_t plain = flushes({"-o", dir.File("plain.txt"), dir.File("a.txt")});
  const std::size_t synced = flushes({"--sync", "-o", dir.File("synced.txt"), dir.File("a.txt")});
  EXPECT_GT(synced, plain);
  EXPECT_EQ(ReadBytes(dir.File("synced.txt")), ReadBytes(dir.File("plain.txt")));
  EXPECT_FALSE(ReadBytes(dir.File("synced.txt")).empty());
}

// Started with standard input, output and error closed, the program's own
// files must not take their numbers: progress meant for standard error never
// reaches the output.
TEST_F(CliFull, ClosedStandardDescriptorsNeverBecomeTheOutput) {
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteBytes(in, w1257);
  std::vector<std::string> args = {VESMIRA_CONVERT, "--progress", "-f", "windows-1257", "-o", out, in};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadBytes(out), utf8);
}

// A named pipe and a process substitution are read as streams, as standard
// input is, by both conversions, with and without -f; a file of the kernel's
// that states a size it does not hold (/sys) is read whole.
TEST_F(CliFull, PipesAndProcessSubstitutionsAreReadAsStreams) {
  std::string text;
  while (text.size() < 4000) text += sentence_w1257;
  WriteBytes(dir.File("in.txt"), text);
  ASSERT_EQ(Run({"-f", "windows-1257", "-o", dir.File("expected.txt"), dir.File("in.txt")}).status, 0);
  const std::string expected = ReadBytes(dir.File("expected.txt"));
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  const std::string convert = std::string("'") + VESMIRA_CONVERT + "' -q ";
  const std::string in = "'" + dir.File("in.txt") + "'", pipe = "'" + dir.File("pipe") + "'";
  struct Row {
    const char* what;
    std::string script;
    std::string out;
  } rows[] = {
      {"named pipe, -f", "cat " + in + " > " + pipe + " & " + convert + "-f windows-1257 " + pipe, expected},
      {"named pipe, detected", "cat " + in + " > " + pipe + " & " + convert + pipe, expected},
      {"process substitution, -f", convert + "-f windows-1257 <(cat " + in + ")", expected},
      {"process substitution, detected", convert + "<(cat " + in + ")", expected},
      {"letters only, named pipe", "cat " + in + " > " + pipe + " & " + convert + "--letters-only -f 1257 -t utf-8 " + pipe,
       expected},
      {"letters only, process substitution", convert + "--letters-only -f 1257 -t utf-8 <(cat " + in + ")", expected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunSettings s;
    s.wrapper = {"/bin/bash", "-c", row.script + "; status=$?; wait; exit $status"};
    const Outcome o = converter.Run({}, s);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == row.out) << o.out.size() << " bytes";
  }
  // A writer that came, wrote and went before the converter waited for it:
  // what it wrote is read, and the run ends.
  {
    const int held = ::open(dir.File("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const int writer = ::open(dir.File("pipe").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    RunSettings s;
    s.wrapper = {"/usr/bin/timeout", "30"};
    const Outcome o = converter.Run({"-q", "-f", "windows-1257", dir.File("pipe")}, s);
    ::close(held);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == expected) << o.out.size() << " bytes";
  }
  const std::string sys = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (fs::exists(sys)) {
    const Outcome o = Run({"-f", "ascii", sys});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, ReadBytes(sys));
  }
}

// -n names an output beside a regular file only: names of the system's
// (standard input by its /dev name) are refused, and nothing is made there.
TEST_F(CliFull, NamingRulesApplyToRegularFilesOnly) {
  WriteBytes(dir.File("in.txt"), w1257);
  for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    SCOPED_TRACE(name);
    RunSettings s;
    s.stdin_bytes = w1257;
    const Outcome o = converter.Run({"-f", "windows-1257", "-n", "1", name}, s);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("-o"), std::string::npos) << o.err;
    for (const char* made : {"/dev/stdin_out.txt", "/dev/fd/0_out.txt", "/dev/fd_out.txt"}) {
      EXPECT_FALSE(fs::exists(made)) << made;
      std::error_code ec;
      fs::remove(made, ec);
    }
  }
  // The same file by its own name is named as usual.
  EXPECT_EQ(Run({"-f", "windows-1257", "-n", "1", dir.File("in.txt")}).status, 0);
  EXPECT_EQ(ReadBytes(dir.File("in_out.txt")), "\xEF\xBB\xBF" + utf8);
}

// Once standard output has taken part of the conversion, the error says how
// much: the count is what standard output really holds.
TEST_F(CliFull, AnErrorAfterOutputBeganSaysHowMuchWasWritten) {
  const std::string big(3u << 20, 'a');
  struct Case {
    std::string input;
    bool began;
  } cases[] = {{big + "\xA1", true}, {"\xA1" + big, false}, {std::string("ok\n"), false}};
  for (const auto& c : cases) {
    WriteBytes(dir.File("in.txt"), c.input);
    const Outcome o = Run({"-f", "cp1257", "-t", "utf-8", dir.File("in.txt")});
    SCOPED_TRACE(o.err);
    const std::string said = "standard output already holds the first " + std::to_string(o.out.size()) +
                             " bytes of the output; it ends there.";
    EXPECT_EQ(o.err.find(said) != std::string::npos, c.began);
    if (c.began) {
      EXPECT_EQ(o.status, 1);
      EXPECT_GT(o.out.size(), 0u);
    }
    if (!c.began) {
      EXPECT_EQ(o.err.find("already holds"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesmira
