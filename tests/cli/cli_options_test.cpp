// vesmira-convert's command line: options read as getopt reads them, usage
// errors and failed files told by the exit status, every output stream
// checked before the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "conversion/letters/convert_command.h"
#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

// Each case must exit 2, print nothing on standard output, mention the expected fragment on
// standard error in exactly two lines, and contain no raw ESC byte, because control bytes in
// arguments come back escaped as \xHH.
TEST_F(Cli, UsageErrorsExitTwoBeforeTouchingAnything) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("b.txt"), text);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"-o", "", dir.File("a.txt")}, "empty"},
      {{"-t", "koi8-r", dir.File("a.txt")}, "'koi8-r' cannot hold the Lithuanian letters; these can: UTF-8"},
      {{"-t", "latin1", dir.File("a.txt")}, "'latin1' cannot hold the Lithuanian letters"},
      {{"-t", "ko\x1b]0;i8", dir.File("a.txt")}, "unknown charset 'ko\\x1B]0;i8'"},
      {{"--b\nogus", dir.File("a.txt")}, "'--b\\x0Aogus'"},
      {{"-f", "latin8", dir.File("a.txt")}, "unknown charset 'latin8' ('vesmira-convert -l' lists them)"},
      {{"-t", "cp7755", dir.File("a.txt")}, "did you mean 'CP775'?"},
      {{"-f", "7", dir.File("a.txt")}, "unknown charset"},
      {{"--letters-only", "-f", "utf-8", dir.File("a.txt")}, "UTF-8"},
      {{"-n", "3", dir.File("a.txt")}, "-n"},
      {{"-o", dir.File("x"), dir.File("a.txt"), dir.File("b.txt")}, "one input"},
      {{"-o", dir.File("x"), "-i", dir.File("a.txt")}, "one of them"},
      {{"-i"}, "standard input"},
      {{"-f", "4", "-i", "-"}, "standard input"},
      {{"-n", "0", "-"}, "standard input"},
      {{"-", "-"}, "once"},
      {{"--bogus", dir.File("a.txt")}, "unknown option '--bogus'"},
      {{"--dryrun", dir.File("a.txt")}, "did you mean '--dry-run'?"},
      {{"--eol"}, "--eol"},
      {{"--eol", "cr", dir.File("a.txt")}, "none of lf, crlf, keep"},
      {{"--detect=some", dir.File("a.txt")}, "all"},
      {{"--backup=", "-i", dir.File("a.txt")}, "suffix"},
      {{"--bom", "--no-bom", dir.File("a.txt")}, "contradict"},
      {{"-t", "utf-8//FOO", dir.File("a.txt")}, "//foo"},
      {{"--letters-only", "--eol", "lf", dir.File("a.txt")}, "converter's own conversion"},
      {{"--window", "-c", dir.File("a.txt")}, "--window converts as the window does"},
      {{"--include", "a/*.txt", "-r", dir.path().string()}, "--include"},
      {{""}, "empty"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(o.status, 2) << joined << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << joined << "\n" << o.err;
    EXPECT_EQ(o.out, "") << joined;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << joined;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  }
  // After every case, a.txt is unchanged and no file has been added, not even for the -o and -i
  // cases.
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Short options as GNU getopt reads them: clustered, values attached, and
// the optional values of -b and -d taken from the same word.
TEST_F(Cli, ShortOptionsClusterAsGetoptReadsThem) {
  // A "b" at the end of a word takes no value and gives the backup suffix "~". Text after it in
  // the same word (".bak", ".orig") becomes the suffix, so "-b.orig" still makes a backup when -i
  // comes in a later word.
  struct Case {
    std::vector<std::string> args;  // the file is added last
    std::string backup;             // the backup's name, empty for none
    bool verbose;
  } cases[] = {
      {{"-f4", "-ib"}, "a.txt~", false},
      {{"-vib", "-f", "4"}, "a.txt~", true},
      {{"-f", "4", "-ib.bak"}, "a.txt.bak", false},
      {{"-b.orig", "-if4"}, "a.txt.orig", false},
      {{"-fcp1257", "-vi"}, "", true},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // The folder is emptied first so that a backup left by an earlier case cannot satisfy a later
    // one.
    for (const auto& name : dir.Names()) fs::remove(dir.File(name));
    WriteBytes(dir.File("a.txt"), text);
    auto args = c.args;
    args.push_back(dir.File("a.txt"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << joined << o.err;
    // With no -t, a Windows-1257 file converted in place ends up as text_utf8.
    EXPECT_EQ(ReadBytes(dir.File("a.txt")), text_utf8) << joined;
    std::set<std::string> names{"a.txt"};
    if (!c.backup.empty()) names.insert(c.backup);
    EXPECT_EQ(dir.Names(), names) << joined;
    // Only -v adds "Conversion completed" to standard error.
    EXPECT_EQ(o.err.find("Conversion completed") != std::string::npos, c.verbose) << joined << o.err;
  }
  WriteBytes(dir.File("a.txt"), text);
  // As with -b, -d takes its optional value from the same word, so "-dall" must print exactly what
  // --detect=all prints.
  const Outcome all = Run({"-dall", dir.File("a.txt")});
  // Every candidate, ranked, as --detect=all gives them.
  EXPECT_EQ(all.out, Run({"--detect=all", dir.File("a.txt")}).out);
  EXPECT_GE(std::count(all.out.begin(), all.out.end(), ','), 9) << all.out;
  // An unknown letter inside a cluster is named along with the whole word, and the run is a usage
  // error.
  const Outcome bad = Run({"-ivx", dir.File("a.txt")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option '-x' in '-ivx'"), std::string::npos) << bad.err;
}

// A failed file leaves its output untouched; the other files still convert.
TEST_F(Cli, FileFailuresExitOneAndWriteNothing) {
  // "keep" holds "old" to show that a failed run leaves an existing output alone. utf8.txt starts
  // with kMark and is already UTF-8, and "folder" starts empty.
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("keep"), "old");
  const std::string utf8 = kMark + text_utf8;  // already converted
  WriteBytes(dir.File("utf8.txt"), utf8);
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-f", "4", dir.File("missing.txt")}, test::kOpenInputError},
      {{"-f", "4", dir.File("folder")}, "-r converts the files below it"},
      {{"-o", dir.File("keep"), dir.File("missing.txt")}, test::kOpenInputError},
      {{"-f", "4", "-o", dir.File("nowhere/out"), dir.File("a.txt")}, test::kWriteOutputError},
      {{"-f", "4", "-o", dir.File("folder"), dir.File("a.txt")}, test::kWriteOutputError},
      {{"-f", "4", "-o", "/proc/vesmira-out", dir.File("a.txt")}, test::kWriteOutputError},
      {{"--letters-only", "-f", "4", "-o", "/dev/full", dir.File("a.txt")}, test::kWriteOutputError},
      {{"--letters-only", "-i", dir.File("utf8.txt")}, kUtf8InputError},
      {{"--letters-only", "-f", "2", "-o", dir.File("keep"), dir.File("utf8.txt")}, kUtf8InputError},
      {{"--window", "-f", "2", "-o", dir.File("keep"), dir.File("utf8.txt")}, kUtf8InputError},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.args.back() << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // No failing case wrote anything: every file is unchanged, the folder is still empty, and no new
  // name has appeared.
  EXPECT_EQ(ReadBytes(dir.File("keep")), "old");
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(ReadBytes(dir.File("utf8.txt")), utf8);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "keep", "folder", "utf8.txt"}));

  // The missing file fails, but a.txt still converts to a_out.txt, named as rule 0 of OutputName
  // names it. The run still exits 1 because one file failed.
  const Outcome o = Run({"--letters-only", "-t", "1", "-n", "0", dir.File("missing.txt"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), "Lab\xD0s, \xBE\xD1\r\n");
}

// Each command writes to standard output. With that pointed at /dev/full the write fails, and the
// program must notice at exit, say so and return 1. The normal run that follows exits 0, which
// ties the failure to the full stream alone.
TEST_F(Cli, EveryOutputStreamIsCheckedAtExit) {
  WriteBytes(dir.File("a.txt"), text);
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"--version"}, {"-l"}, {"--letters-only", "-l"}, {"--letters-only", "-d", dir.File("a.txt")},
      {"--letters-only", "-f", "1257", dir.File("a.txt")},
  };
  for (const auto& args : cases) {
    RunSettings full;
    full.stdout_path = "/dev/full";
    const Outcome o = converter.Run(args, full);
    EXPECT_EQ(o.status, 1) << args[0] << " " << o.err;
    EXPECT_NE(o.err.find("Error"), std::string::npos) << args[0];
    EXPECT_EQ(Run(args).status, 0) << args[0];
  }
}

}  // namespace
}  // namespace vesmira
