// vesmira-convert end to end: the built program on real files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "conversion/catalogue.h"
#include "tests/conversion/test_support.h"

extern char** environ;

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir streams;  // the captured standard streams live outside `dir`

  Outcome Run(std::vector<std::string> args, const std::string& stdin_bytes = "") {
    const std::string in = streams.File("stdin"), out = streams.File("stdout"), err = streams.File("stderr");
    WriteBytes(in, stdin_bytes);
    args.insert(args.begin(), VESMIRA_CONVERT);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Outcome o;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadBytes(out);
    o.err = ReadBytes(err);
    return o;
  }

  const std::string text = "Lab\xE0s, \xD0\xE8\r\n";  // Windows-1257: ą, Š, č
  const std::string text_utf8 = "Lab\xC4\x85s, \xC5\xA0\xC4\x8D\r\n";
  const std::string kAutodetected = "Autodetected charset: Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13";
};

TEST_F(Cli, ConvertsWithDetectionAndTheDefaultName) {
  WriteBytes(dir.File("a.txt"), text);
  const Outcome o = Run({dir.File("a.txt")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), "\xEF\xBB\xBF" + text_utf8);
  EXPECT_EQ(o.err, dir.File("a.txt") + ": " + kAutodetected + "\n" + dir.File("a.txt") +
                       ": Conversion completed. Number of replaced letters: 3\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);
}

TEST_F(Cli, NamingRulesAndTheByteOrderMark) {
  WriteBytes(dir.File("a.txt"), text);
  struct Case {
    std::vector<std::string> options;
    const char* name;
    bool bom;
  } cases[] = {
      {{"-n", "1"}, "a_out.txt", true},
      {{"--naming", "2"}, "a.ffdata", false},
      {{"--no-bom"}, "a_out.txt", false},
      {{"-n", "0", "-q"}, "a_out.txt", true},
  };
  for (const auto& c : cases) {
    fs::remove(dir.File(c.name));
    auto args = c.options;
    args.push_back(dir.File("a.txt"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadBytes(dir.File(c.name)), (c.bom ? "\xEF\xBB\xBF" : "") + text_utf8) << c.name;
  }
  EXPECT_EQ(Run({"-q", dir.File("a.txt")}).err, "");
}

TEST_F(Cli, GivenCharsetsInPlaceAndStandardStreams) {
  WriteBytes(dir.File("a.txt"), text);
  Outcome o = Run({"-f", "windows-1257", "-t", "775", "-o", dir.File("x"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("x")), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(o.err.find("Autodetected"), std::string::npos);

  o = Run({"-f", "4", "-t", "kbl", "-i", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), "Lab\xDDs, \xF6\xDF\r\n");

  o = Run({"-f", "3", "-t", "ascii", "-o", "-", "-"}, "Lab\xDDs, \xF6\xDF\r\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Labas, Sc\r\n");
  EXPECT_EQ(o.err, "-: Conversion completed. Number of replaced letters: 3\n");

  o = Run({"-f", "1257", "-"}, text);  // standard input goes to standard output
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\xEF\xBB\xBF" + text_utf8);
}

TEST_F(Cli, DetectListVersionAndHelp) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("p.txt"), "plain");
  Outcome o = Run({"--detect", dir.File("a.txt"), dir.File("p.txt")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, dir.File("a.txt") + ": Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13\n" + dir.File("p.txt") +
                       ": ASCII\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "p.txt"}));
  o = Run({"-d", "-"}, "\xB5\xB6");
  EXPECT_EQ(o.out, "-: 772/774/775\n");

  o = Run({"--list"});
  EXPECT_EQ(o.status, 0);
  std::string expected;
  for (int i = 0; i < kCharsetCount; ++i) expected += std::to_string(i) + " " + std::string(CharsetListText(i)) + "\n";
  EXPECT_EQ(o.out, expected);
  o = Run({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "1.0.0.0\n");
  o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("--in-place"), std::string::npos);
}

TEST_F(Cli, WarningStillConvertsAndExitsZero) {
  WriteBytes(dir.File("p.txt"), "plain\n");
  const Outcome o = Run({"-t", "1", dir.File("p.txt")});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find(": Warning: input charset was not detected in input file.\n"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("p_out.txt")), "plain\n");
}

// A failed file leaves its output untouched; the other files still convert.
TEST_F(Cli, FileFailuresExitOneAndWriteNothing) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("keep"), "old");
  const std::string utf8 = "\xEF\xBB\xBF" + text_utf8;  // already converted
  WriteBytes(dir.File("utf8.txt"), utf8);
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{dir.File("missing.txt")}, "Error: Unable to open input file."},
      {{"-f", "4", dir.File("folder")}, "Error: Unable to open input file."},
      {{"-o", dir.File("keep"), dir.File("missing.txt")}, "Error: Unable to open input file."},
      {{"-o", dir.File("nowhere/out"), dir.File("a.txt")}, "Error: Unable to write output file."},
      {{"-o", dir.File("folder"), dir.File("a.txt")}, "Error: Unable to write output file."},
      {{"-o", "/dev/full", dir.File("a.txt")}, "Error: Unable to write output file."},
      {{"-o", "/proc/vesmira-out", dir.File("a.txt")}, "Error: Unable to write output file."},
      {{"-i", dir.File("utf8.txt")}, "Error: Unable to open input file."},
      {{"-f", "2", "-o", dir.File("keep"), dir.File("utf8.txt")}, "Error: Unable to open input file."},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.args.back();
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_EQ(ReadBytes(dir.File("keep")), "old");
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(ReadBytes(dir.File("utf8.txt")), utf8);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "keep", "folder", "utf8.txt"}));

  const Outcome o = Run({"-t", "1", dir.File("missing.txt"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), "Lab\xD0s, \xBE\xD1\r\n");
}

TEST_F(Cli, UsageErrorsExitTwoBeforeTouchingAnything) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("b.txt"), text);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-o", "", dir.File("a.txt")},
      {"-t", "koi8-r", dir.File("a.txt")},
      {"-f", "nonsense", dir.File("a.txt")},
      {"-f", "7", dir.File("a.txt")},
      {"-t", "9", dir.File("a.txt")},
      {"-f", "utf-8", dir.File("a.txt")},
      {"-n", "3", dir.File("a.txt")},
      {"-n", "-1", dir.File("a.txt")},
      {"-o", dir.File("x"), dir.File("a.txt"), dir.File("b.txt")},
      {"-o", dir.File("x"), "-i", dir.File("a.txt")},
      {"-"},
      {"-f", "4", "-i", "-"},
      {"--bogus", dir.File("a.txt")},
      {""},
  };
  for (const auto& args : cases) {
    const Outcome o = Run(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(o.status, 2) << joined << "\n" << o.err;
    EXPECT_FALSE(o.err.empty()) << joined;
  }
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace vesmira
