// vesmira-convert's full conversion end to end: iconv's habits, every
// charset by its aliases, the policies for what cannot be converted, the
// detector's answers, in-place work that leaves unchanged files alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "conversion/charsets/charset_names.h"
#include "conversion/charsets/charsets.h"
#include "tests/cli/cli_run.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

class CliFull : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir streams;
  test::Converter converter{streams.path().string()};

  Outcome Run(std::vector<std::string> args, const std::string& stdin_bytes = "") {
    RunSettings s;
    s.stdin_bytes = stdin_bytes;
    return converter.Run(std::move(args), s);
  }

  // „Žalgiris“ – 5 € · 10 °C, ąčęėįšųūž in Windows-1257 and in UTF-8.
  const std::string w1257 = "\x84\xDE" "algiris\x93 \x96 5 \x80 \xB7 10 \xB0" "C, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE\n";
  const std::string utf8 =
      "\xE2\x80\x9E\xC5\xBD" "algiris\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xC2\xB7 10 \xC2\xB0" "C, "
      "\xC4\x85\xC4\x8D\xC4\x99\xC4\x97\xC4\xAF\xC5\xA1\xC5\xB3\xC5\xAB\xC5\xBE\n";
  const std::string sentence_w1257 =
      "\xC0\xFE\xF0uolas \xE8iulba, \xF0iandien \xEBjo \xE1 \xFBk\xE1. \xC0\xE8i\xFB u\xFE vis\xE0 \xF0ilum\xE0.\n";
};

std::int64_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_ino) : -1;
}

TEST_F(CliFull, IconvHabits) {
  WriteBytes(dir.File("f.txt"), w1257);
  Outcome o = Run({"-f", "cp1257", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, utf8) << "standard output, no mark";
  EXPECT_EQ(o.err, "") << "quiet on success";
  EXPECT_EQ(dir.Names(), std::set<std::string>{"f.txt"});
  o = Run({"-f", "1257"}, w1257);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, utf8);
  o = Run({"-f", "1257", "-", dir.File("f.txt")}, w1257);
  EXPECT_EQ(o.out, utf8 + utf8) << "inputs one after another";
  o = Run({"-f", "utf8", "-t", "windows-1257"}, utf8);
  EXPECT_EQ(o.out, w1257);
  o = Run({"-f", "1257", "--bom", dir.File("f.txt")});
  EXPECT_EQ(o.out, "\xEF\xBB\xBF" + utf8);
  // The window's naming rules keep the window's mark.
  Run({"-f", "1257", "-n", "0", dir.File("f.txt")});
  EXPECT_EQ(ReadBytes(dir.File("f_out.txt")), "\xEF\xBB\xBF" + utf8);
  Run({"-f", "1257", "-n", "2", dir.File("f.txt")});
  EXPECT_EQ(ReadBytes(dir.File("f.ffdata")), utf8);
  Run({"-f", "1257", "-n", "1", "--no-bom", dir.File("f.txt")});
  EXPECT_EQ(ReadBytes(dir.File("f_out.txt")), utf8);
}

// Every alias, in the spellings people type, reads as its canonical name.
TEST_F(CliFull, EveryAliasConvertsAsItsCanonicalName) {
  std::string every_byte;
  for (int b = 0x20; b < 0x7F; ++b) every_byte += static_cast<char>(b);
  for (int b = 0x80; b < 0x100; ++b) every_byte += static_cast<char>(b);
  WriteBytes(dir.File("bytes"), every_byte);
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"latin7", "ISO-8859-13"}, {"l7", "ISO-8859-13"},  {"ISO8859-13", "ISO-8859-13"},
      {"iso_8859-13", "ISO-8859-13"}, {"windows1257", "WINDOWS-1257"}, {"cp-1257", "WINDOWS-1257"},
      {"ibm-775", "CP775"}, {"Ibm775", "CP775"}, {"kbl", "CP771"}, {"latin4", "ISO-8859-4"}, {"L6", "ISO-8859-10"},
      {"cp770", "CP770"}, {"cp_772", "CP772"}, {"773", "CP773"}, {"IBM774", "CP774"},
  };
  for (const auto& [alias, canonical] : typed) {
    const Outcome by_alias = Run({"-f", alias, "-c", dir.File("bytes")});
    const Outcome by_name = Run({"-f", canonical, "-c", dir.File("bytes")});
    EXPECT_EQ(by_alias.status, 0) << alias << by_alias.err;
    EXPECT_EQ(by_alias.out, by_name.out) << alias;
    EXPECT_GT(by_alias.out.size(), every_byte.size()) << alias;
  }
  // Each charset by every alias that -l lists.
  const Outcome list = Run({"-l"});
  for (int i = 0; i < kCharsetKinds; ++i) {
    const auto c = static_cast<Charset>(i);
    for (const auto alias : CharsetAliases(c)) {
      EXPECT_NE(list.out.find(std::string(alias)), std::string::npos) << alias;
      EXPECT_EQ(FindCharset(alias), c) << alias;
    }
  }
  EXPECT_EQ(Run({"-f", "us-ascii", "-t", "UTF8"}, "plain\n").out, "plain\n");
}

TEST_F(CliFull, WhatTheOutputCannotHold) {
  WriteBytes(dir.File("f.txt"), "line one\n" + w1257);
  WriteBytes(dir.File("keep.txt"), "old");
  Outcome o = Run({"-f", "1257", "-t", "ascii", "-o", dir.File("keep.txt"), dir.File("f.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("'" + dir.File("f.txt") + "': Error: line 2, column 1: \"\xE2\x80\x9E\" (U+201E)"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  EXPECT_EQ(o.out, "");

  o = Run({"-f", "1257", "-t", "ascii", "-c", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "line one\nZalgiris  5   10 C, aceeisuuz\n");
  EXPECT_NE(o.err.find("6 characters dropped"), std::string::npos) << o.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "ascii", "--translit"}, {"-t", "ASCII//TRANSLIT"}}) {
    auto full = args;
    full.insert(full.begin(), {"-f", "1257"});
    full.push_back(dir.File("f.txt"));
    o = Run(full);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "line one\n\"Zalgiris\" - 5 EUR . 10 degC, aceeisuuz\n");
  }
  o = Run({"-f", "1257", "-t", "cp775//IGNORE", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  // Broken UTF-8 is an error with its place, too. A file target stays as it
  // was; a stream, as with iconv, holds what came before the fault.
  WriteBytes(dir.File("broken.txt"), "ok\nab\xC4");
  o = Run({"-f", "utf-8", "-t", "1257", "-o", dir.File("keep.txt"), dir.File("broken.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("line 2, column 3"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Nothing was written"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  o = Run({"-f", "utf-8", "-t", "1257"}, "ok\nab\xC4");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("the output stops before it"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find('\xC4'), std::string::npos);
}

TEST_F(CliFull, LineEnds) {
  const std::string mixed = "a\r\nb\nc\r\n";
  EXPECT_EQ(Run({"-f", "ascii", "--eol", "lf"}, mixed).out, "a\nb\nc\n");
  EXPECT_EQ(Run({"-f", "ascii", "--eol=crlf"}, mixed).out, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Run({"-f", "ascii", "--eol", "keep"}, mixed).out, mixed);
}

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

// Whatever -d prints, -f takes back and reads the text right.
TEST_F(CliFull, DetectionAnswersAreNamesThatFromTakes) {
  WriteBytes(dir.File("w.txt"), sentence_w1257);
  const Outcome utf8_run = Run({"-f", "1257"}, sentence_w1257);
  const std::string expected = utf8_run.out;
  WriteBytes(dir.File("u.txt"), expected);
  for (const char* to : {"cp775", "cp771", "utf-16", "utf-16be"}) {
    WriteBytes(dir.File(std::string(to) + ".txt"), Run({"-f", "1257", "-t", to}, sentence_w1257).out);
  }
  for (const char* name : {"w.txt", "u.txt", "cp775.txt", "cp771.txt", "utf-16.txt", "utf-16be.txt"}) {
    const Outcome d = Run({"-d", dir.File(name)});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string prefix = dir.File(name) + ": ";
    ASSERT_EQ(d.out.rfind(prefix, 0), 0u) << d.out;
    const std::string answer = d.out.substr(prefix.size(), d.out.find(' ', prefix.size()) - prefix.size());
    EXPECT_TRUE(d.out.find(" (0.") != std::string::npos || d.out.find(" (1.00") != std::string::npos)
        << d.out;  // a confidence
    EXPECT_EQ(Run({"-f", answer, dir.File(name)}).out, expected) << name << ": " << d.out;
    EXPECT_EQ(Run({dir.File(name)}).out, expected) << name << " without -f";
  }
  const Outcome all = Run({"--detect=all", dir.File("w.txt")});
  EXPECT_EQ(all.out.rfind(dir.File("w.txt") + ": WINDOWS-1257 ", 0), 0u) << all.out;
  EXPECT_NE(all.out.find(", CP775 0."), std::string::npos) << all.out;
}

TEST_F(CliFull, UnsureDetectionStopsAndWritesNothing) {
  std::mt19937 random(7);
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(random() & 0xFF);
  WriteBytes(dir.File("noise.bin"), noise);
  WriteBytes(dir.File("one.txt"), "\xC0");
  // One letter alone: Į in Windows-1257 is the likeliest reading, but one
  // byte is too little to be sure of it.
  WriteBytes(dir.File("letter.txt"), "\xC1");
  WriteBytes(dir.File("word.txt"), "\xE0sa\n");  // no reading looks Lithuanian
  for (const char* name : {"noise.bin", "one.txt", "letter.txt", "word.txt"}) {
    const Outcome o = Run({"-n", "0", dir.File(name)});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_NE(o.err.find("not recognised (best guesses: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("give it with -f"), std::string::npos) << o.err;
    const Outcome stdin_run = Run({}, ReadBytes(dir.File(name)));
    EXPECT_EQ(stdin_run.status, 1) << name;
    EXPECT_EQ(stdin_run.out, "") << name;
  }
  const Outcome letter = Run({"-d", dir.File("letter.txt")});
  EXPECT_EQ(letter.out.rfind(dir.File("letter.txt") + ": WINDOWS-1257 (0.", 0), 0u) << letter.out;
  const Outcome word = Run({"-d", dir.File("word.txt")});
  EXPECT_EQ(word.out.rfind(dir.File("word.txt") + ": unknown (best guesses: ", 0), 0u) << word.out;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"noise.bin", "one.txt", "letter.txt", "word.txt"}));
}

// Standard input without -f: detected from its beginning, then converted whole,
// also when it is longer than what detection holds.
TEST_F(CliFull, StandardInputIsDetectedThenConvertedWhole) {
  std::string big;
  while (big.size() < (std::size_t{70} << 20)) big += sentence_w1257;
  const Outcome o = Run({}, big);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string line = Run({"-f", "1257"}, sentence_w1257).out;
  ASSERT_EQ(o.out.size(), big.size() / sentence_w1257.size() * line.size());
  for (std::size_t at = 0; at < o.out.size(); at += line.size() * 997) {
    ASSERT_EQ(o.out.compare(at, line.size(), line), 0) << at;
  }
  EXPECT_EQ(o.out.compare(o.out.size() - line.size(), line.size(), line), 0);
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


}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// A file converted wrongly before: -d names the accident, --repair undoes it
// and converts like any conversion (in place with a backup, to another
// charset, standard input, a dry run); a clean file is left as it is.
TEST_F(CliFull, RepairUndoesAnEarlierWrongConversion) {
  const std::string clean = "Trečiadienį Vyriausybė patvirtino naują šilumos kainų tvarką.\nŽąsys ūžė.\n";
  // As Western software saves it: each UTF-8 byte read as a Windows-1252 character.
  std::string damaged;
  for (const unsigned char b : clean) {
    if (b < 0x80) {
      damaged += static_cast<char>(b);
      continue;
    }
    const char32_t cp = b == 0x84 ? U'\u201E' : b == 0x85 ? U'\u2026' : b == 0x8D ? U'\u008D' : b == 0x97 ? U'\u2014'
                      : b == 0x9E ? U'\u017E' : b == 0x8C ? U'\u0152' : b == 0x8E ? U'\u017D' : b == 0x96 ? U'\u2013'
                      : static_cast<char32_t>(b);
    test::AppendUtf8(cp, &damaged);
  }
  WriteBytes(dir.File("a.txt"), damaged);
  WriteBytes(dir.File("clean.txt"), clean);

  Outcome o = Run({"-d", dir.File("a.txt"), dir.File("clean.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("a.txt: UTF-8 (1.00); likely UTF-8 read as WINDOWS-1252, saved as UTF-8 ("), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("clean.txt: UTF-8 (1.00)\n"), std::string::npos) << o.out;
  o = Run({"--repair", "-d", dir.File("a.txt")});
  EXPECT_NE(o.out.find("a.txt: UTF-8 read as WINDOWS-1252, saved as UTF-8 ("), std::string::npos) << o.out;

  o = Run({"--repair"}, damaged);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, clean);
  o = Run({"--repair", "-t", "cp775", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 4), "Tre\xD1");  // č in CP775

  o = Run({"--repair", "--dry-run", "-i", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), damaged);
  o = Run({"--repair", "-v", "-i", "-b", dir.File("a.txt"), dir.File("clean.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("Repaired: UTF-8 read as WINDOWS-1252, saved as UTF-8"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("left as it is"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), clean);
  EXPECT_EQ(ReadBytes(dir.File("a.txt~")), damaged);
  EXPECT_EQ(ReadBytes(dir.File("clean.txt")), clean);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a.txt~", "clean.txt"}));
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// -f against what the detector is sure of: said on standard error; with -i
// (or -r) the file is left alone unless --force; a member of the same family
// (CP772 for CP775) is no contradiction.
TEST_F(CliFull, FromAgainstASureDetection) {
  WriteBytes(dir.File("dos.txt"), "\xB5\xD0 \xBE" "ilas, \xD5ilumos kain\xD6 tvark\xD0. \xC7\xD7kis \xD2jo \xD4 \xD8\xD0sis.\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on standard error; empty: nothing
    bool converted;
  } cases[] = {
      {{"-f", "cp1257", "-o", dir.File("out.txt")}, 0, "Warning: -f says WINDOWS-1257, but the file looks like CP775", true},
      {{"-f", "cp1257", "-i"}, 1, "it was left alone (--force converts it all the same)", false},
      {{"-f", "cp1257", "-i", "--force"}, 0, "Warning: -f says WINDOWS-1257, but the file looks like CP775", true},
      {{"-f", "cp772", "-o", dir.File("out.txt")}, 0, "", true},
  };
  for (const auto& c : cases) {
    const std::string original = ReadBytes(dir.File("dos.txt"));
    auto args = c.args;
    args.push_back(dir.File("dos.txt"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, c.status) << c.args[1] << " " << o.err;
    if (c.says.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    const bool in_place = std::find(c.args.begin(), c.args.end(), "-i") != c.args.end();
    if (in_place) {
      EXPECT_EQ(ReadBytes(dir.File("dos.txt")) != original, c.converted);
    }
    if (in_place && c.converted) WriteBytes(dir.File("dos.txt"), original);
  }
}

// UTF-16 as iconv's users write it, found by its mark or its NULs; its
// faults are told as UTF-8's are; an 8-bit -f against it leaves it alone.
TEST_F(CliFull, Utf16InAndOut) {
  const auto utf16 = [](const std::string& utf8_text, bool big) {
    std::string s;
    for (std::size_t i = 0; i < utf8_text.size();) {
      const auto b = static_cast<unsigned char>(utf8_text[i]);
      const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;  // no pairs in this text
      unsigned u = len == 1 ? b : b & (0x7F >> len);
      for (int k = 1; k < len; ++k) u = u << 6 | (static_cast<unsigned char>(utf8_text[i + k]) & 0x3F);
      i += len;
      s += static_cast<char>(big ? u >> 8 : u & 0xFF);
      s += static_cast<char>(big ? u & 0xFF : u >> 8);
    }
    return s;
  };
  const std::string le = utf16(utf8, false), be = utf16(utf8, true);
  WriteBytes(dir.File("marked.txt"), "\xFF\xFE" + le);
  WriteBytes(dir.File("plain.txt"), be);
  WriteBytes(dir.File("w.txt"), w1257);
  WriteBytes(dir.File("broken.txt"), std::string("a\0\n\0b\0\x00\xD8" "c\0", 10));
  WriteBytes(dir.File("keep.txt"), "old");
  WriteBytes(dir.File("word.txt"), utf16("\xC5\xBD" "odis\n", true));  // too short to be sure of
  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string says;  // on standard error; empty: nothing
  } cases[] = {
      {{"-f", "UTF-16LE", dir.File("marked.txt")}, 0, utf8, ""},
      {{"-f", "utf16", dir.File("marked.txt")}, 0, utf8, ""},
      {{"-f", "UTF-16", dir.File("plain.txt")}, 0, utf8, ""},
      {{"-v", dir.File("marked.txt")}, 0, utf8, "Autodetected charset: UTF-16LE (1.00, with byte-order mark)"},
      {{"-v", dir.File("plain.txt")}, 0, utf8, "Autodetected charset: UTF-16BE (0.95)"},
      {{"-d", dir.File("marked.txt"), dir.File("plain.txt")}, 0,
       dir.File("marked.txt") + ": UTF-16LE (1.00, with byte-order mark)\n" + dir.File("plain.txt") + ": UTF-16BE (0.95)\n",
       ""},
      {{"-f", "1257", "-t", "UTF-16", dir.File("w.txt")}, 0, "\xFF\xFE" + le, ""},
      {{"-f", "1257", "-t", "utf-16be", dir.File("w.txt")}, 0, be, ""},
      {{"-f", "1257", "-t", "utf-16le", "--bom", dir.File("w.txt")}, 0, "\xFF\xFE" + le, ""},
      {{"-f", "UTF-16BE", "-t", "UTF-16LE", dir.File("plain.txt")}, 0, le, ""},
      {{"-f", "UTF-16LE", "-o", dir.File("keep.txt"), dir.File("broken.txt")}, 1, "",
       "Error: line 2, column 2: invalid UTF-16LE (bytes 00 D8 63 00). Nothing was written (-c drops such "
       "characters, --translit approximates them)."},
      {{"-f", "UTF-16LE", "-c", dir.File("broken.txt")}, 0, "a\nbc", "Warning: 1 character dropped."},
      {{"-f", "cp1257", "-i", dir.File("plain.txt")}, 1, "",
       "Error: -f says WINDOWS-1257, but the file looks like UTF-16BE (0.95); it was left alone"},
      {{"-f", "UTF-16LE", "-i", dir.File("plain.txt")}, 1, "", "but the file looks like UTF-16BE (0.95)"},
      {{"-f", "utf-8", "-i", dir.File("word.txt")}, 1, "", "-f says UTF-8, but the file looks like UTF-16BE (0.78)"},
      {{"-d", dir.File("word.txt")}, 0, dir.File("word.txt") + ": UTF-16BE (0.78)\n", ""},
      {{"--detect=all", dir.File("plain.txt")}, 0, dir.File("plain.txt") + ": UTF-16BE 0.95\n", ""},
      {{dir.File("word.txt")}, 0, "\xC5\xBD" "odis\n", ""},
      {{"--window", "-t", "utf-16", dir.File("w.txt")}, 2, "", "-t: the window's conversion has no UTF-16"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    EXPECT_EQ(o.status, c.status) << args << o.err;
    EXPECT_TRUE(o.out == c.out) << args << o.out;
    if (c.says.empty()) EXPECT_EQ(o.err, "");
    else EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  EXPECT_EQ(ReadBytes(dir.File("plain.txt")), be);
  EXPECT_EQ(ReadBytes(dir.File("word.txt")), utf16("\xC5\xBD" "odis\n", true));
  // Standard input is detected from its beginning; in place, the file keeps a mark.
  EXPECT_EQ(Run({}, "\xFE\xFF" + be).out, utf8);
  const Outcome in_place = Run({"-i", dir.File("marked.txt")});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(ReadBytes(dir.File("marked.txt")), "\xEF\xBB\xBF" + utf8);
}

// -r passes over what is not text (said with -v), --force converts it; -r -v
// ends with one line that sums the run up.
TEST_F(CliFull, RecursiveSkipsWhatIsNotTextAndSumsUp) {
  const std::string binary = std::string("PK\x03\x04\0\0\x14\0", 8) + "\xE0\xE8 data";
  const std::string controls = std::string(40, '\x01') + "\xE0\xE8\n";
  auto fill = [&] {
    fs::remove_all(dir.File("tree"));
    fs::create_directories(dir.File("tree/sub"));
    WriteBytes(dir.File("tree/a.txt"), sentence_w1257);
    WriteBytes(dir.File("tree/a.txt~"), sentence_w1257);
    WriteBytes(dir.File("tree/plain.txt"), "plain\n");
    WriteBytes(dir.File("tree/sub/zip.txt"), binary);
    WriteBytes(dir.File("tree/sub/ctl.txt"), controls);
    WriteBytes(dir.File("tree/sub/bad.txt"), "\xA1\n");  // undefined in WINDOWS-1257
  };
  struct Case {
    std::vector<std::string> options;
    int status;
    std::vector<std::string> says;      // on standard error, each somewhere
    std::vector<std::string> never;     // nowhere on standard error
    bool binary_converted;
  } cases[] = {
      {{"-v", "-f", "cp1257"},
       1,
       {"zip.txt': skipped: it does not look like text (NUL bytes or control characters); --force converts it",
        "ctl.txt': skipped: it does not look like text",
        "vesmira-convert: Files: 1 converted, 1 unchanged, 3 skipped (2 not text, 1 backups or temporaries of this "
        "program), 1 failed.\n"},
       {},
       false},
      {{"-f", "cp1257"}, 1, {"bad.txt'"}, {"skipped", "Files:"}, false},
      {{"-v", "--force", "-f", "cp1257"},
       1,
       {"zip.txt': Warning: -f says WINDOWS-1257, but the file does not look like text.",
        "Files: 3 converted, 1 unchanged, 1 skipped (0 not text, 1 backups or temporaries of this program), 1 "
        "failed.\n"},
       {"skipped:"},
       true},
      {{"-v"}, 1, {"zip.txt': skipped: it does not look like text", "(2 not text,"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    fill();
    std::vector<std::string> args = {"-r", "-i", "--include", "*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.File("tree"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    for (const auto& text : c.says) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    for (const auto& text : c.never) EXPECT_EQ(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    // The summary is the last line.
    if (std::find(c.options.begin(), c.options.end(), "-v") != c.options.end()) {
      EXPECT_EQ(o.err.rfind("vesmira-convert: Files: "), o.err.rfind('\n', o.err.size() - 2) + 1) << o.err;
    }
    EXPECT_EQ(ReadBytes(dir.File("tree/sub/zip.txt")) != binary, c.binary_converted);
    EXPECT_EQ(ReadBytes(dir.File("tree/sub/ctl.txt")) != controls, c.binary_converted);
    EXPECT_EQ(ReadBytes(dir.File("tree/a.txt~")), sentence_w1257);
    EXPECT_EQ(ReadBytes(dir.File("tree/plain.txt")), "plain\n");
    EXPECT_NE(ReadBytes(dir.File("tree/a.txt")), sentence_w1257);
  }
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
