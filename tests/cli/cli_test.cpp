// vesmira-convert end to end: the built program on real files. The habits
// shared by both engines, and the window's own conversion (--letters-only).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "conversion/letters/engine.h"
#include "conversion/transcode/transcode_kernels.h"
#include "tests/cli/cli_run.h"
#include "tests/support/reference.h"
#include "tests/support/messages.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// Each test gets two fresh temporary directories: dir for the files the program works on and
// streams for its captured standard streams, so that dir.Names() sees only what the program made.
class Cli : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir streams;  // the captured standard streams live outside `dir`
  // It must stay declared after streams: members are built in declaration order, and this
  // initializer reads streams.path().
  test::Converter converter{streams.path().string()};

  // Only standard input is set; standard output and error are captured into files under streams,
  // and the environment is inherited unchanged.
  Outcome Run(std::vector<std::string> args, const std::string& stdin_bytes = "") {
    RunSettings s;
    s.stdin_bytes = stdin_bytes;
    return converter.Run(std::move(args), s);
  }

  const std::string text = "Lab\xE0s, \xD0\xE8\r\n";  // Windows-1257: ą, Š, č
  // The same line in UTF-8: ą is C4 85, Š is C5 A0 and č is C4 8D, while the CR LF ending is kept.
  const std::string text_utf8 = "Lab\xC4\x85s, \xC5\xA0\xC4\x8D\r\n";
  const std::string kMark = "\xEF\xBB\xBF";
  // The -v report line for an input detected as Windows-1257, the first of the two lines a
  // detected file gets.
  const std::string kAutodetected = test::Autodetected(test::kWindows1257Item);
};

// Gives only the plain single-quoted form; names that need escaping are checked in their $'...'
// form by NamesAreQuotedInEveryReportLine.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Returns whole seconds of the modification time, or -1 when stat fails, so a missing file never
// equals a date set below.
std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Sets the access and modification times to the same whole second; a failed ASSERT here returns
// only from this helper, so the calling test goes on.
void SetModifiedSeconds(const std::string& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Cli, LettersOnlyNamesAndMarksAsTheWindowDoes) {
  WriteBytes(dir.File("a.txt"), text);
  // -n 0 names the output a_out.txt, and the input must keep its bytes.
  const Outcome o = Run({"--letters-only", "-v", "-n", "0", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), kMark + text_utf8);
  EXPECT_EQ(o.err, Quoted(dir.File("a.txt")) + ": " + kAutodetected + "\n" + Quoted(dir.File("a.txt")) +
                       ": " + test::Completed(3) + "\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);

  // The five further runs differ only in their options; each expects its own output name and
  // whether a mark comes first.
  struct Case {
    std::vector<std::string> options;
    const char* name;
    bool mark;
  } cases[] = {
      {{"-n", "1"}, "a_out.txt", true},
      {{"--naming", "2"}, "a.ffdata", false},
      {{"-n", "0", "--no-bom"}, "a_out.txt", false},
      {{"-o", dir.File("o.txt")}, "o.txt", true},
      {{"-o", dir.File("o.txt"), "--no-bom"}, "o.txt", false},
  };
  for (const auto& c : cases) {
    // Clearing the expected name first means a stale output from an earlier case cannot pass the
    // read below.
    fs::remove(dir.File(c.name));
    auto args = c.options;
    args.insert(args.begin(), "--letters-only");
    args.push_back(dir.File("a.txt"));
    const Outcome run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Without -v a successful run reports nothing.
    EXPECT_EQ(run.err, "") << "quiet unless -v";
    EXPECT_EQ(ReadBytes(dir.File(c.name)), (c.mark ? kMark : "") + text_utf8) << c.name;
  }
}

// iconv's habits: no FILE is standard input, no -o/-i/-n is standard output
// with the inputs one after another, no mark in a pipe unless asked for.
TEST_F(Cli, StandardStreamsWithoutAMark) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("b.txt"), "\xC0\r\n");
  // Two inputs with no -o, -i or -n: their conversions go to standard output in order, text first
  // and then b.txt's Ą line.
  Outcome o = Run({"--letters-only", "-f", "1257", dir.File("a.txt"), dir.File("b.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, text_utf8 + "\xC4\x84\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));

  // Standard input is read when no FILE is named at all.
  o = Run({"--letters-only", "-f", "windows1257"}, text);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, text_utf8);
  // An explicit - also names standard input; only --bom puts a mark into a stream.
  o = Run({"--letters-only", "-f", "cp-1257", "--bom", "-"}, text);
  EXPECT_EQ(o.out, kMark + text_utf8);
  // Both - words are streams here: after -o it means standard output, and as the last word it
  // means standard input.
  o = Run({"--letters-only", "-f", "3", "-t", "ascii", "-o", "-", "-"}, "Lab\xDDs, \xF6\xDF\r\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Labas, Sc\r\n");
  // With -o to a file and -f given, -v adds only the completion line, with the count of the three
  // letters.
  o = Run({"--letters-only", "-v", "-f", "latin7", "-t", "ibm-775", "-o", dir.File("x"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("x")), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(o.err, Quoted(dir.File("a.txt")) + ": " + test::Completed(3) + "\n");
}

// A name with a line break must not forge a second report line, nor reach
// the terminal with its control characters.
TEST_F(Cli, NamesAreQuotedInEveryReportLine) {
  // Each name is paired with the quoted form that report lines must show for it.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain.txt", "'plain.txt'"},
      {"two\nlines.txt", "$'two\\nlines.txt'"},
      {"esc\x1b[31mred.txt", "$'esc\\x1B[31mred.txt'"},
      {"it's.txt", "$'it\\'s.txt'"},
      {"bad\xFF.txt", "$'bad\\xFF.txt'"},
      {"\xC5\xA1" "altinis.txt", "'\xC5\xA1" "altinis.txt'"},
  };
  for (const auto& c : cases) {
    const std::string missing = dir.File(c.name);
    // A missing file is enough to make a report line carrying the name.
    const Outcome o = Run({missing});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    // No raw escape byte may reach standard error, so the red-colour name cannot change the
    // terminal.
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
    const std::string expected_start = c.shown[0] == '$' ? "$'" + dir.path().string() + "/" + c.shown.substr(2)
                                                         : "'" + dir.path().string() + "/" + c.shown.substr(1);
    EXPECT_EQ(o.err.rfind(expected_start + ": " + test::kOpenInputError, 0), 0u) << o.err;
  }
}

// The kernels --version names when VESMIRA_KERNEL asks for `wanted` ("" asks
// for nothing, whatever this test was started with).
Outcome VersionWith(const test::Converter& converter, const std::string& wanted) {
  // This entry replaces any VESMIRA_KERNEL this process already has, so an empty wanted overrides
  // whatever the test was started with.
  RunSettings s;
  s.environment = {"VESMIRA_KERNEL=" + wanted};
  return converter.Run({"--version"}, s);
}

// Whether this processor runs `family` in both conversions.
bool BothHave(std::string_view family) {
  // full becomes true only when the transcode list names family and its supported() says this
  // processor runs it.
  bool full = false;
  for (const auto& f : transcode::TranscodeKernelFamilies()) full |= f.name == family && f.supported();
  // The letters-only choice for family must also land on family itself; when it falls back to
  // another family the answer is false.
  return full && ChooseKernel(EncodeUtf8Kernels(), family).family == family;
}

TEST_F(Cli, VersionNamesTheKernelsVesmiraKernelChose) {
  const Outcome plain = VersionWith(converter, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The adjacent literals join with the version macro into the exact first line.
  const std::string first_line = "vesmira-convert " VESMIRA_VERSION_TEXT "\n";
  ASSERT_EQ(plain.out.rfind(first_line, 0), 0u) << plain.out;
  // What --version names when nothing is asked for; every request that cannot be honoured must
  // print this same text.
  const std::string fastest = plain.out.substr(first_line.size());
  std::string fastest_full;
  // The first supported family in list order is the one --version must name when nothing is asked.
  for (const auto& f : transcode::TranscodeKernelFamilies()) {
    if (f.supported()) {
      fastest_full = f.name;
      break;
    }
  }
  // Only the beginning is compared, since the line may go on, as the avx512 case shows with its
  // letters-only part.
  EXPECT_EQ(fastest.rfind("kernel: " + fastest_full, 0), 0u) << fastest;
  // portable is always named; avx2 and avx512 are named only where BothHave says both conversions
  // run them, and otherwise the unforced line comes back, as it does for an unknown name such as
  // sse9.
  const struct {
    std::string wanted, line;
  } cases[] = {
      {"portable", "kernel: portable\n"},
      {"avx2", BothHave("avx2") ? "kernel: avx2\n" : fastest},
      // The letter-only kernels of the avx512 family are the vbmi ones.
      {"avx512", BothHave("avx512") ? "kernel: avx512 (letters only: vbmi2)\n" : fastest},
      {"sse9", fastest},  // unknown: the fastest, as with nothing asked
  };
  for (const auto& c : cases) {
    const Outcome o = VersionWith(converter, c.wanted);
    EXPECT_EQ(o.status, 0) << c.wanted;
    EXPECT_EQ(o.out, first_line + c.line) << "VESMIRA_KERNEL=" << c.wanted;
  }
}

TEST_F(Cli, EveryKernelWritesTheSameBytes) {
  // Long enough for every vector path: Lithuanian text in Windows-1257 with
  // every byte value among it.
  std::string input;
  // text is 11 bytes, so about 27,300 rounds reach 300,000; every seventh round adds byte i % 256,
  // and since 7 and 256 share no factor, all 256 values appear within 1,792 rounds, starting with
  // byte 0 at i = 0.
  for (int i = 0; input.size() < 300000; ++i) {
    input += text;
    if (i % 7 == 0) input += static_cast<char>(i % 256);
  }
  WriteBytes(dir.File("in.txt"), input);
  // The first two rows use the letters-only conversion between charsets given by number, the last
  // two the full one; in every row args[4] is the target, which the failure messages print.
  const std::vector<std::vector<std::string>> conversions = {
      {"--letters-only", "-f", "4", "-t", "1", dir.File("in.txt")},
      {"--letters-only", "-f", "4", "-t", "6", dir.File("in.txt")},
      {"-c", "-f", "windows-1257", "-t", "utf-8", dir.File("in.txt")},
      {"-c", "-f", "windows-1257", "-t", "cp775", dir.File("in.txt")},
  };
  for (const auto& args : conversions) {
    RunSettings portable;
    portable.environment = {"VESMIRA_KERNEL=portable"};
    // The portable kernel's output is the reference that every other kernel must match byte for
    // byte.
    const Outcome want = converter.Run(args, portable);
    ASSERT_EQ(want.status, 0) << args[0] << " " << args[4] << ": " << want.err;
    // Over 100,000 output bytes guarantees that the long vector loops ran, not just the short
    // tails.
    ASSERT_GT(want.out.size(), 100000u);
    // The empty name asks for nothing, so the program's own choice is compared as well.
    for (const char* family : {"avx2", "avx512", ""}) {
      RunSettings forced;
      forced.environment = {std::string("VESMIRA_KERNEL=") + family};
      const Outcome got = converter.Run(args, forced);
      EXPECT_EQ(got.status, 0) << family;
      // EXPECT_TRUE on == keeps gtest from printing two outputs of over 100 KB when they differ.
      EXPECT_TRUE(got.out == want.out) << args[0] << " " << args[4] << " differs on " << family;
    }
  }
}

// Writing to /dev/full fails with no space left, so each command, --help and --version included,
// must notice the failed write to standard output and not exit 0.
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
    // The full device must turn into exit status 1 and an error message.
    EXPECT_EQ(o.status, 1) << args[0] << " " << o.err;
    EXPECT_NE(o.err.find("Error"), std::string::npos) << args[0];
    // The same command with captured output succeeds, so the failure above came from the stream
    // alone.
    EXPECT_EQ(Run(args).status, 0) << args[0];
  }
}

TEST_F(Cli, UsageErrorsExitTwoBeforeTouchingAnything) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("b.txt"), text);
  // says is a fragment that must appear somewhere in the usage message.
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
    // Usage errors exit 2, unlike failures on a file, which exit 1.
    EXPECT_EQ(o.status, 2) << joined << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << joined << "\n" << o.err;
    EXPECT_EQ(o.out, "") << joined;
    // Even the arguments that contain an escape byte must come back with it written as \x1B.
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << joined;
    // Exactly two lines: the message and, as the language test shows for --frm, the line pointing
    // to --help.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  }
  // After every case, including those with -o, -i and --backup, a.txt is unchanged and no new name
  // has appeared.
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// A failed file leaves its output untouched; the other files still convert.
TEST_F(Cli, FileFailuresExitOneAndWriteNothing) {
  WriteBytes(dir.File("a.txt"), text);
  WriteBytes(dir.File("keep"), "old");
  // utf8.txt is already UTF-8 with a mark, which the letters-only and --window conversions refuse
  // as input.
  const std::string utf8 = kMark + text_utf8;  // already converted
  WriteBytes(dir.File("utf8.txt"), utf8);
  fs::create_directory(dir.File("folder"));
  // Inputs that are missing or are a folder, outputs in a missing folder, on a folder, under /proc
  // or on /dev/full, and UTF-8 inputs to the letters-only conversion must each fail with their
  // message.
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
    // A failed file gives exit status 1; the last argument names the case in a failure.
    EXPECT_EQ(o.status, 1) << c.args.back() << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // The runs that aimed -o at keep failed before writing, so it still holds its old bytes.
  EXPECT_EQ(ReadBytes(dir.File("keep")), "old");
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(ReadBytes(dir.File("utf8.txt")), utf8);
  // No output, backup or temporary file was left behind by any failed case.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "keep", "folder", "utf8.txt"}));

  // The missing file comes first: the run exits 1, yet a.txt after it is still converted, to the
  // same bytes -t 775 gives below.
  const Outcome o = Run({"--letters-only", "-t", "1", "-n", "0", dir.File("missing.txt"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), "Lab\xD0s, \xBE\xD1\r\n");
}

TEST_F(Cli, BackupsAreCompleteAndNeverReplaced) {
  const std::string a = dir.File("a.txt");
  WriteBytes(a, text);
  // -b with no suffix backs up the input as a.txt~ before it is replaced.
  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "775", "-i", "-b", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(a + "~"), text);
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");

  // The backup name is taken: nothing changes, not even the old backup.
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-i", "--backup", a});
  // An existing a.txt~ blocks the run: exit 1, a message naming the backup, and neither the file
  // nor the old backup changes.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("backup"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(a + "~"), text);
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");

  // A new suffix makes a free name: the .orig backup holds the CP775 bytes, and a.txt returns to
  // the original text.
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-i", "--backup=.orig", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(a + ".orig"), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(ReadBytes(a), text);
  // The output of -o is backed up when it replaces a file; a new one needs none.
  o = Run({"--letters-only", "-f", "1257", "-t", "ascii", "-b", "-o", dir.File("new.txt"), a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a.txt~", "a.txt.orig", "new.txt"}));
}

// Through a symbolic link the backup is of the file the link leads to, and
// holds its old bytes after that file is replaced, in both conversions, in
// place and with -o.
TEST_F(Cli, BackupThroughASymbolicLinkHoldsTheOldBytes) {
  const std::string real = dir.File("real.txt"), link = dir.File("link.txt"), in = dir.File("in.txt");
  // All four combinations: each conversion, in place and with -o.
  for (const bool letters : {false, true}) {
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(letters ? "letters only" : "full") + (in_place ? ", -i" : ", -o"));
      // A backup left by the previous round would block this one, as
      // BackupsAreCompleteAndNeverReplaced shows.
      fs::remove(link + "~");
      WriteBytes(real, text);
      WriteBytes(in, "Naujas\n");
      fs::remove(link);
      fs::create_symlink(real, link);
      std::vector<std::string> args = {"-f", "1257", "-t", "utf-8", "-b"};
      if (letters) args.insert(args.begin(), "--letters-only");
      // In place the link itself is converted; with -o the link is the output and in.txt the
      // input, so the file behind the link is replaced by Naujas.
      for (const std::string& a : in_place ? std::vector<std::string>{"-i", link} : std::vector<std::string>{"-o", link, in}) {
        args.push_back(a);
      }
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      // real gets the new bytes, with the mark only from the letters-only conversion; Naujas is
      // plain ASCII, so it reads the same in UTF-8.
      EXPECT_EQ(ReadBytes(real), (letters ? kMark : "") + (in_place ? text_utf8 : "Naujas\n"));
      // The link must survive: only the file it leads to was replaced.
      EXPECT_TRUE(fs::is_symlink(link));
      // The backup takes the link's name plus ~ yet holds the old bytes of the file behind it.
      EXPECT_EQ(ReadBytes(link + "~"), text);
    }
  }
}

TEST_F(Cli, KeepDateAndDryRun) {
  const std::string a = dir.File("a.txt");
  // A dry run writes nothing: no output, no backup, no date, in either
  // conversion and whatever the target.
  const std::string old_out = "the old output\n";
  for (const bool letters : {true, false}) {
    // Three targets: in place, an existing output named with -o, and -n 1, which names that same
    // a_out.txt.
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{"-i"}, {"-o", dir.File("a_out.txt")}, {"-n", "1"}}) {
      WriteBytes(a, text);
      WriteBytes(dir.File("a_out.txt"), old_out);
      // Distinct known dates make any write, -k copy or backup visible afterwards.
      SetModifiedSeconds(a, 1000000000);
      SetModifiedSeconds(dir.File("a_out.txt"), 1100000000);
      // --dry-run with -b and -k: neither the backup nor the date copy may happen.
      std::vector<std::string> args = {"-f", "1257", "-t", "775", "--dry-run", "-b", "-k"};
      if (letters) args.insert(args.begin(), "--letters-only");
      args.insert(args.end(), target.begin(), target.end());
      args.push_back(a);
      SCOPED_TRACE((letters ? "letters only, " : "full, ") + target[0]);
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      // The dry run must say which file it would write: a.txt in place, a_out.txt otherwise.
      const std::string written = target[0] == "-i" ? a : dir.File("a_out.txt");
      EXPECT_NE(o.err.find("would write " + Quoted(written)), std::string::npos) << o.err;
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a_out.txt"}));
      EXPECT_EQ(ReadBytes(a), text);
      EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), old_out);
      EXPECT_EQ(ModifiedSeconds(a), 1000000000);
      EXPECT_EQ(ModifiedSeconds(dir.File("a_out.txt")), 1100000000);
    }
  }
  // Removed so that the -n 1 run below makes a new a_out.txt.
  fs::remove(dir.File("a_out.txt"));

  // a still has 1000000000 from the last dry round, and -k must keep that date after converting in
  // place.
  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "775", "-i", "-k", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(ModifiedSeconds(a), 1000000000);
  // With -n 1 and --keep-date the new output takes the input's date.
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-n", "1", "--keep-date", a});
  EXPECT_EQ(ModifiedSeconds(dir.File("a_out.txt")), 1000000000);
  // Without -k the date moves forward, and no backup appears since -b is absent.
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-i", a});
  EXPECT_GT(ModifiedSeconds(a), 1000000000);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a_out.txt"}));
}

TEST_F(Cli, RecursiveWalksFoldersButNotLinks) {
  fs::create_directories(dir.File("tree/sub/deeper"));
  fs::create_directories(dir.File("outside"));
  WriteBytes(dir.File("tree/one.txt"), text);
  WriteBytes(dir.File("tree/sub/deeper/two.txt"), text);
  WriteBytes(dir.File("tree/sub/notes.md"), text);
  WriteBytes(dir.File("outside/three.txt"), text);
  // A folder link and a file link inside tree both lead to outside, which the walk must never
  // reach.
  fs::create_directory_symlink(dir.File("outside"), dir.File("tree/sub/link"));
  fs::create_symlink(dir.File("outside/three.txt"), dir.File("tree/sub/file_link.txt"));
  fs::create_directory(dir.File("tree/locked"));

  // By default the walk takes tree/one.txt and deeper/two.txt but not notes.md.
  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "ascii", "-r", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/one.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/deeper/two.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/notes.md")), text);
  // outside/three.txt unchanged proves that neither link was followed.
  EXPECT_EQ(ReadBytes(dir.File("outside/three.txt")), text);

  // The pattern *.m? matches notes.md, so this time it is converted.
  o = Run({"--letters-only", "-f", "1257", "-t", "ascii", "-r", "--include", "*.m?", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/notes.md")), "Labas, Sc\r\n");

  // A file that fails does not stop the others.
  WriteBytes(dir.File("tree/a.txt"), text);
  WriteBytes(dir.File("tree/z.txt"), text);
  // m.txt is a mark followed by x; its failure is named in the report, while a.txt and z.txt,
  // sorted before and after it, are both still converted.
  WriteBytes(dir.File("tree/m.txt"), kMark + "x");
  o = Run({"--letters-only", "-t", "ascii", "-r", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(Quoted(dir.File("tree/m.txt"))), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/a.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/z.txt")), "Labas, Sc\r\n");
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// Short options as GNU getopt reads them: clustered, values attached, and
// the optional values of -b and -d taken from the same word.
TEST_F(Cli, ShortOptionsClusterAsGetoptReadsThem) {
  // -ib gives b no suffix, so the default ~ is used; -ib.bak and -b.orig take the rest of the word
  // as suffix; -fcp1257 and -f4 take their values attached; -vi makes no backup.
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
    // The directory is emptied before each case so a backup from an earlier case cannot count.
    for (const auto& name : dir.Names()) fs::remove(dir.File(name));
    WriteBytes(dir.File("a.txt"), text);
    auto args = c.args;
    args.push_back(dir.File("a.txt"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << joined << o.err;
    EXPECT_EQ(ReadBytes(dir.File("a.txt")), text_utf8) << joined;
    std::set<std::string> names{"a.txt"};
    if (!c.backup.empty()) names.insert(c.backup);
    EXPECT_EQ(dir.Names(), names) << joined;
    // The completion text shows whether a clustered -v took effect.
    EXPECT_EQ(o.err.find("Conversion completed") != std::string::npos, c.verbose) << joined << o.err;
  }
  WriteBytes(dir.File("a.txt"), text);
  // The optional value of -d is read only from the same word, so -dall means --detect=all.
  const Outcome all = Run({"-dall", dir.File("a.txt")});
  // Every candidate, ranked, as --detect=all gives them.
  EXPECT_EQ(all.out, Run({"--detect=all", dir.File("a.txt")}).out);
  // At least nine commas means a ranked list of many candidates, not one name.
  EXPECT_GE(std::count(all.out.begin(), all.out.end(), ','), 9) << all.out;
  // An unknown letter inside a cluster is named together with its whole word, and the run exits 2.
  const Outcome bad = Run({"-ivx", dir.File("a.txt")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option '-x' in '-ivx'"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// Files side by side (-j) give what one after another gives, and a failed
// file among them fails the run without stopping the others.
TEST_F(Cli, FilesSideBySideConvertAsOneAfterAnother) {
  // One job and four jobs must give the same results.
  for (const std::string jobs : {"1", "4"}) {
    // remove_all is needed because folder is a directory.
    for (const auto& name : dir.Names()) fs::remove_all(dir.File(name));
    std::vector<std::string> args{"-i", "-f", "4", "-j", jobs};
    for (int i = 0; i < 12; ++i) {
      const std::string file = dir.File("f" + std::to_string(i) + ".txt");
      WriteBytes(file, text);
      args.push_back(file);
    }
    // The folder among the inputs, without -r, is the one file that fails.
    fs::create_directory(dir.File("folder"));
    args.push_back(dir.File("folder"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << jobs << o.err;
    // Exactly one report line, the folder's, whatever the number of jobs.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ReadBytes(dir.File("f" + std::to_string(i) + ".txt")), text_utf8) << jobs;
    // Twelve converted files plus the folder: 13 names, with no temporary file left.
    EXPECT_EQ(dir.Names().size(), 13u) << jobs;
  }
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// -r takes the names that any --include matches, in any case, and never its
// own backups: a second run leaves the first run's backups as they are.
TEST_F(Cli, RecursiveIncludesInAnyCaseAndSkipsItsOwnBackups) {
  fs::create_directories(dir.File("tree/sub"));
  // Taken matches *.txt or *.MD in any case (KBL.TXT, c.Txt, b.md); x.doc matches neither, and
  // d.txt~ does not end in .txt.
  const std::vector<std::string> taken = {"tree/KBL.TXT", "tree/a.txt", "tree/b.md", "tree/sub/c.Txt"};
  const std::vector<std::string> left = {"tree/x.doc", "tree/d.txt~"};
  for (const auto& name : taken) WriteBytes(dir.File(name), text);
  for (const auto& name : left) WriteBytes(dir.File(name), text);
  // The .txt suffix makes each backup, such as a.txt.txt, itself match *.txt.
  Outcome o = Run({"-r", "-i", "-b.txt", "-f", "4", "--include", "*.txt", "--include", "*.MD", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& name : taken) {
    EXPECT_EQ(ReadBytes(dir.File(name)), text_utf8) << name;
    // Each input now holds UTF-8 and its backup the old Windows-1257 bytes.
    EXPECT_EQ(ReadBytes(dir.File(name + ".txt")), text) << name << ": the backup holds the old bytes";
  }
  for (const auto& name : left) EXPECT_EQ(ReadBytes(dir.File(name)), text) << name;
  // Again, detected this time: the backups (".txt" too) are not inputs.
  o = Run({"-r", "-i", "-b.txt", "--include", "*.txt", "--include", "*.MD", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& name : taken) EXPECT_EQ(ReadBytes(dir.File(name + ".txt")), text) << name;
  EXPECT_FALSE(fs::exists(dir.File("tree/a.txt.txt.txt")));
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// A Lithuanian user reads Lithuanian on standard error and in --help; every
// other user reads the English as it always was; what -d prints on standard
// output (scripts read it) and the charset names never change.
TEST_F(Cli, MessagesFollowTheUsersLanguageAndDetectionOutputNever) {
  const std::string input = dir.File("laiskas.txt");
  test::WriteBytes(input, text);
  const std::string missing = dir.File("nera.txt");
  // LANGUAGE decides over LANG in both directions, and LC_ALL and LC_MESSAGES are emptied so
  // settings inherited by the test cannot choose.
  const struct {
    std::vector<std::string> environment;
    bool lithuanian;
  } users[] = {
      {{"LANG=C", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}, false},
      {{"LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}, false},
      {{"LANG=lt_LT.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=en"}, false},
      {{"LANG=lt_LT.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}, true},
      {{"LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=lt"}, true},
  };
  std::string detected_before;
  for (const auto& user : users) {
    RunSettings s;
    s.environment = user.environment;
    // LANG and LANGUAGE, entries 0 and 3, name the user in a failure.
    const std::string who = user.environment[0] + " " + user.environment[3];
    const bool lt = user.lithuanian;

    const Outcome typo = converter.Run({"--frm", "cp775", input}, s);
    EXPECT_EQ(typo.status, 2) << who;
    EXPECT_EQ(typo.err, lt ? "vesmira-convert: nežinomas parametras '--frm'; gal turėjote omenyje '--from'?\n"
                             "Daugiau informacijos: 'vesmira-convert --help'.\n"
                           : "vesmira-convert: unknown option '--frm'; did you mean '--from'?\n"
                             "Try 'vesmira-convert --help' for more information.\n")
        << who;

    // The system's error text in the parentheses follows the language as well.
    const Outcome gone = converter.Run({missing}, s);
    EXPECT_EQ(gone.status, 1) << who;
    EXPECT_EQ(gone.err, Quoted(missing) + (lt ? ": Klaida: nepavyko atverti pradinio failo. "
                                                "(Toks failas ar aplankas neegzistuoja)\n"
                                              : ": Error: Unable to open input file. (No such file or directory)\n"))
        << who;

    const Outcome help = converter.Run({"--help"}, s);
    EXPECT_EQ(help.out.rfind(lt ? "Naudojimas: vesmira-convert [PARAMETRAI] [FAILAS...]\n"
                                : "Usage: vesmira-convert [OPTIONS] [FILE...]\n",
                             0),
              0u)
        << who;

    const Outcome ascii = converter.Run({"-f", "windows-1257", "-t", "ascii", input}, s);
    EXPECT_EQ(ascii.status, 0) << who;
    // Standard output is the same in every language; only the warning on standard error changes.
    EXPECT_EQ(ascii.out, "Labas, Sc\r\n");
    EXPECT_EQ(ascii.err, Quoted(input) + (lt ? ": Įspėjimas: artimiausiu tekstu užrašyta ženklų: 3.\n"
                                             : ": Warning: 3 characters written as nearest text.\n"))
        << who;

    const Outcome detected = converter.Run({"-d", input}, s);
    EXPECT_EQ(detected.status, 0) << who;
    // detected_before is empty only for the first user, since -d output must name WINDOWS-1257;
    // every later user must match it exactly.
    if (detected_before.empty()) detected_before = detected.out;
    EXPECT_EQ(detected.out, detected_before) << who;
    EXPECT_NE(detected.out.find("WINDOWS-1257"), std::string::npos) << detected.out;
  }
}

}  // namespace
}  // namespace vesmira
