// What vesmira-convert says and where: the window's conversion names its
// outputs and marks them as the window does, standard streams carry no mark,
// report lines quote the names, and messages follow the user's language.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

// With -n 0 and -v the output is named a_out.txt beside the input and begins with the UTF-8 mark;
// -v gives two report lines, detection first and completion second, and the 3 in Completed(3)
// matches the three letters ą, Š and č in text.
TEST_F(Cli, LettersOnlyNamesAndMarksAsTheWindowDoes) {
  WriteBytes(dir.File("a.txt"), text);
  const Outcome o = Run({"--letters-only", "-v", "-n", "0", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), kMark + text_utf8);
  EXPECT_EQ(o.err, Quoted(dir.File("a.txt")) + ": " + kAutodetected + "\n" + Quoted(dir.File("a.txt")) +
                       ": " + test::Completed(3) + "\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), text);

  // Each case gives the options, the output name they should produce and whether that output
  // begins with the mark: --naming 2 makes a.ffdata without one, --no-bom drops it from the
  // others, and -o keeps it.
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
    // Removing the expected output first stops a file left by an earlier case from passing the
    // read below; removing a name that is not there is no error.
    fs::remove(dir.File(c.name));
    auto args = c.options;
    args.insert(args.begin(), "--letters-only");
    args.push_back(dir.File("a.txt"));
    const Outcome run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "quiet unless -v";
    EXPECT_EQ(ReadBytes(dir.File(c.name)), (c.mark ? kMark : "") + text_utf8) << c.name;
  }
}

// iconv's habits: no FILE is standard input, no -o/-i/-n is standard output
// with the inputs one after another, no mark in a pipe unless asked for.
TEST_F(Cli, StandardStreamsWithoutAMark) {
  WriteBytes(dir.File("a.txt"), text);
  // In Windows-1257 the byte 0xC0 is Ą, written in UTF-8 as C4 84, which is how the expected
  // standard output ends.
  WriteBytes(dir.File("b.txt"), "\xC0\r\n");
  // With neither -o, -i nor -n both inputs go to standard output one after the other, without a
  // mark, and dir.Names shows that no file was made.
  Outcome o = Run({"--letters-only", "-f", "1257", dir.File("a.txt"), dir.File("b.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, text_utf8 + "\xC4\x84\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));

  // No FILE at all reads standard input, and the charset name is accepted without its hyphen.
  o = Run({"--letters-only", "-f", "windows1257"}, text);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, text_utf8);
  o = Run({"--letters-only", "-f", "cp-1257", "--bom", "-"}, text);
  EXPECT_EQ(o.out, kMark + text_utf8);
  // -o - names standard output and the last - names standard input; with -t ascii each Lithuanian
  // letter loses its mark, so the line becomes plain Labas, Sc.
  o = Run({"--letters-only", "-f", "3", "-t", "ascii", "-o", "-", "-"}, "Lab\xDDs, \xF6\xDF\r\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Labas, Sc\r\n");
  // With -f given nothing is detected, so -v reports only the completion line for the file that -o
  // names.
  o = Run({"--letters-only", "-v", "-f", "latin7", "-t", "ibm-775", "-o", dir.File("x"), dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("x")), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(o.err, Quoted(dir.File("a.txt")) + ": " + test::Completed(3) + "\n");
}

// A name with a line break must not forge a second report line, nor reach
// the terminal with its control characters.
TEST_F(Cli, NamesAreQuotedInEveryReportLine) {
  // Each case pairs a name with how reports show it: plain names in single quotes; names with a
  // line break, an escape, a quote or a byte that is not UTF-8 in the $'...' form with that
  // character escaped; valid UTF-8 letters as they are.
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
    const Outcome o = Run({missing});
    EXPECT_EQ(o.status, 1);
    // A single line break in all means the break inside two\nlines.txt was escaped, not written.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
    // The directory goes right after the opening quote: for $'two\\nlines.txt' the first two
    // characters are dropped, giving $' + dir + /two\\nlines.txt', and for a plain name only its
    // single quote is dropped.
    const std::string expected_start = c.shown[0] == '$' ? "$'" + dir.path().string() + "/" + c.shown.substr(2)
                                                         : "'" + dir.path().string() + "/" + c.shown.substr(1);
    // rfind from position 0 is a starts-with test on the quoted name followed by the open error.
    EXPECT_EQ(o.err.rfind(expected_start + ": " + test::kOpenInputError, 0), 0u) << o.err;
  }
}

// A Lithuanian user reads Lithuanian on standard error and in --help; every
// other user reads the English as it always was; what -d prints on standard
// output (scripts read it) and the charset names never change.
TEST_F(Cli, MessagesFollowTheUsersLanguageAndDetectionOutputNever) {
  const std::string input = dir.File("laiskas.txt");
  test::WriteBytes(input, text);
  const std::string missing = dir.File("nera.txt");
  // LANGUAGE wins over LANG: lt_LT with LANGUAGE=en stays English and en_US with LANGUAGE=lt turns
  // Lithuanian; LC_ALL and LC_MESSAGES are emptied so that settings inherited by the test cannot
  // choose.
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
    // Entries 0 and 3 are LANG and LANGUAGE, enough to tell the users apart in a failure message.
    const std::string who = user.environment[0] + " " + user.environment[3];
    const bool lt = user.lithuanian;

    const Outcome typo = converter.Run({"--frm", "cp775", input}, s);
    EXPECT_EQ(typo.status, 2) << who;
    EXPECT_EQ(typo.err, lt ? "vesmira-convert: nežinomas parametras '--frm'; gal turėjote omenyje '--from'?\n"
                             "Daugiau informacijos: 'vesmira-convert --help'.\n"
                           : "vesmira-convert: unknown option '--frm'; did you mean '--from'?\n"
                             "Try 'vesmira-convert --help' for more information.\n")
        << who;

    // Even the system's error text inside the parentheses follows the language.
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
    EXPECT_EQ(ascii.out, "Labas, Sc\r\n");
    EXPECT_EQ(ascii.err, Quoted(input) + (lt ? ": Įspėjimas: artimiausiu tekstu užrašyta ženklų: 3.\n"
                                             : ": Warning: 3 characters written as nearest text.\n"))
        << who;

    // The first user's -d output is kept and every later user must get the same bytes; it cannot
    // be empty, since it must name WINDOWS-1257.
    const Outcome detected = converter.Run({"-d", input}, s);
    EXPECT_EQ(detected.status, 0) << who;
    if (detected_before.empty()) detected_before = detected.out;
    EXPECT_EQ(detected.out, detected_before) << who;
    EXPECT_NE(detected.out.find("WINDOWS-1257"), std::string::npos) << detected.out;
  }
}

}  // namespace
}  // namespace vesmira
