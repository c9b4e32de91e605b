// The README's and the man pages' examples run and give what the text says;
// the man pages and the bash completion know every option that --help shows,
// and the completion, in a real interactive bash, keeps names with spaces whole.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

struct Example {
  std::string command;
  std::string expected;  // standard output then standard error
  int status = 0;
};

std::string Source(const std::string& relative) { return ReadBytes(std::string(VESMIRA_SOURCE_DIR) + "/" + relative); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "$ command" lines, each followed by its output up to a blank line or the next command.
std::vector<Example> ParseExamples(const std::vector<std::string>& lines) {
  std::vector<Example> examples;
  for (const auto& line : lines) {
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), "", 0});
    } else if (!examples.empty() && !line.empty()) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(\[exit status (\d)\])"))) {
        examples.back().status = std::stoi(m[1]);
      } else {
        examples.back().expected += line + "\n";
      }
    }
  }
  return examples;
}

std::vector<Example> ReadmeExamples() {
  const std::string readme = Source("README.md");
  const auto start = readme.find("## The command-line converter");
  const auto end = readme.find("\n## ", start + 1);
  std::vector<std::string> block;
  bool in_example = false;
  for (const auto& line : Lines(readme.substr(start, end - start))) {
    if (line.rfind("    $ ", 0) == 0) in_example = true;
    if (in_example && !line.empty() && line.rfind("    ", 0) != 0) in_example = false;
    if (in_example) block.push_back(line.empty() ? line : line.substr(4));
  }
  return ParseExamples(block);
}

std::string Unroff(std::string line) {
  if (line.rfind("\\&", 0) == 0) line.erase(0, 2);
  for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
  return line;
}

const char* const kManPage = "cli/vesmira-convert.1";
const char* const kLithuanianManPage = "cli/lt/vesmira-convert.1";

// The language a Lithuanian user's converter speaks, and the one everybody else's does.
const std::vector<std::string> kLithuanian = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=lt_LT.UTF-8"};
const std::vector<std::string> kEnglish = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};

std::vector<Example> ManExamples(const std::string& page, const std::string& heading) {
  std::vector<std::string> block;
  bool in_examples = false, in_fill = false;
  for (const auto& line : Lines(Source(page))) {
    if (line.rfind(".SH", 0) == 0) in_examples = line == ".SH " + heading;
    if (!in_examples) continue;
    if (line == ".nf") in_fill = true;
    else if (line == ".fi") in_fill = false;
    else if (in_fill) block.push_back(Unroff(line));
  }
  return ParseExamples(block);
}

// A confidence is the detector's to tune as its model grows: its digits are
// not held to the text, everything else is.
std::string Unscored(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\((\d)\.\d\d)"), "($1.nn");
}

class CliDocs : public ::testing::Test {
 protected:
  // The examples one after another on the files they name, as the text runs them.
  static std::vector<test::Outcome> Run(const std::vector<Example>& examples, const std::vector<std::string>& language) {
    std::vector<test::Outcome> outcomes;
    TempDir work, streams;
    // The files the examples name: a letter in Windows-1257, an old note in CP775.
    WriteBytes(work.File("laiskas.txt"), "A\xE8i\xFB u\xFE lai\xF0k\xE0 \x96 \x84\xDE" "algiris\x93 laim\xEBjo!\n");
    WriteBytes(work.File("senas.txt"), "Mielas drauge, \xD5iandien \xD1ia lyja.\n");
    test::Converter converter(streams.path().string());
    for (const auto& e : examples) {
      std::vector<std::string> args;
      std::istringstream words(e.command);
      for (std::string w; words >> w;) args.push_back(w);
      EXPECT_EQ(args.front(), "vesmira-convert") << e.command;
      args.erase(args.begin());
      test::RunSettings s;
      s.cwd = work.path().string();
      s.environment = language;
      outcomes.push_back(converter.Run(args, s));
    }
    return outcomes;
  }

  static void RunAll(const std::vector<Example>& examples, const std::vector<std::string>& language) {
    ASSERT_GE(examples.size(), 4u);
    const auto outcomes = Run(examples, language);
    for (std::size_t i = 0; i < examples.size(); ++i) {
      const auto& e = examples[i];
      const auto& o = outcomes[i];
      EXPECT_EQ(Unscored(o.out + o.err), Unscored(e.expected)) << "$ " << e.command;
      EXPECT_EQ(o.status, e.status) << "$ " << e.command;
    }
  }
};

TEST_F(CliDocs, ReadmeExamplesGiveWhatTheTextSays) { RunAll(ReadmeExamples(), kEnglish); }
TEST_F(CliDocs, ManPageExamplesGiveWhatTheTextSays) { RunAll(ManExamples(kManPage, "EXAMPLES"), kEnglish); }
TEST_F(CliDocs, LithuanianManPageExamplesGiveWhatALithuanianUserSees) {
  RunAll(ManExamples(kLithuanianManPage, "PAVYZDŽIAI"), kLithuanian);
}

// Standard output is what scripts read, and no language changes it: the
// Lithuanian page shows the English page's byte for byte (its confidences
// too), the same commands with the same exit status; only the reports differ.
TEST_F(CliDocs, LithuanianManPageShowsTheEnglishPagesStandardOutput) {
  const auto english = ManExamples(kManPage, "EXAMPLES");
  const auto lithuanian = ManExamples(kLithuanianManPage, "PAVYZDŽIAI");
  ASSERT_EQ(lithuanian.size(), english.size());
  // Where standard output ends in each example's text: the program's own output tells.
  const auto outcomes = Run(english, kEnglish);
  for (std::size_t i = 0; i < english.size(); ++i) {
    const auto& en = english[i];
    const auto& lt = lithuanian[i];
    EXPECT_EQ(lt.command, en.command);
    EXPECT_EQ(lt.status, en.status) << "$ " << en.command;
    const std::size_t out = outcomes[i].out.size();
    EXPECT_EQ(lt.expected.substr(0, out), en.expected.substr(0, out)) << "$ " << en.command;
  }
}

std::set<std::string> OptionsIn(const std::string& text, const std::regex& line_pattern) {
  std::set<std::string> names;
  const std::regex option(R"((^|[\s,\[(])(--?[a-z][a-z-]*))");
  for (const auto& line : Lines(text)) {
    if (!std::regex_search(line, line_pattern)) continue;
    const std::string trimmed = line.substr(line.find_first_not_of(' '));
    const std::string plain = trimmed.substr(0, trimmed.find("  "));  // the option part, not its words
    for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it) names.insert((*it)[2]);
  }
  return names;
}

TEST_F(CliDocs, ManPageAndCompletionKnowEveryOptionOfTheHelp) {
  TempDir streams;
  test::Converter converter(streams.path().string());
  test::RunSettings english, lithuanian;
  english.environment = kEnglish;
  lithuanian.environment = kLithuanian;
  const auto help = converter.Run({"--help"}, english);
  ASSERT_EQ(help.status, 0);
  const std::regex help_option(R"(^  -|^      --)");
  const auto from_help = OptionsIn(help.out, help_option);
  EXPECT_GE(from_help.size(), 35u);
  const auto lithuanian_help = converter.Run({"--help"}, lithuanian);
  ASSERT_EQ(lithuanian_help.status, 0);
  EXPECT_EQ(lithuanian_help.out.rfind("Naudojimas:", 0), 0u) << lithuanian_help.out;
  EXPECT_EQ(OptionsIn(lithuanian_help.out, help_option), from_help);

  // Each man page: each option's .TP line, without roff's escapes.
  for (const char* page : {kManPage, kLithuanianManPage}) {
    std::string man_options;
    bool next_is_option = false;
    for (const auto& line : Lines(Source(page))) {
      if (next_is_option) {
        std::string plain = Unroff(line);
        for (const char* font : {"\\fB", "\\fR", "\\fI"}) {
          for (std::size_t at; (at = plain.find(font)) != std::string::npos;) plain.erase(at, 3);
        }
        man_options += "  " + plain + "\n";
      }
      next_is_option = line == ".TP";
    }
    EXPECT_EQ(OptionsIn(man_options, std::regex("^  -")), from_help) << page;
  }

  const std::string completion = Source("cli/vesmira-convert.bash-completion");
  for (const auto& name : from_help) {
    EXPECT_TRUE(std::regex_search(completion, std::regex("[\\s\"]" + name + "[\\s\"]"))) << name;
  }
  for (const char* charset : {"ASCII", "CP770", "CP771", "CP772", "CP773", "CP774", "CP775", "WINDOWS-1257",
                              "ISO-8859-13", "ISO-8859-4", "ISO-8859-10", "UTF-8"}) {
    EXPECT_TRUE(std::regex_search(completion, std::regex(std::string("[\\s\"]") + charset + "[\\s\"]"))) << charset;
  }
}

// What a terminal shows, read up to a text that is awaited (a few seconds at
// most); what came after it is kept for the next wait.
struct Screen {
  int fd = -1;
  std::string rest;
  std::string ReadUntil(const std::string& until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rest.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      rest.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = rest.find(until);
    const std::size_t cut = at == std::string::npos ? rest.size() : at + until.size();
    std::string got = rest.substr(0, cut);
    rest.erase(0, cut);
    return got;
  }
};

// Tab pressed in an interactive bash; the command line that results runs a
// stand-in that prints each argument it gets between < and >.
TEST(Completion, KeepsNamesWithSpacesWhole) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  TempDir dir;
  for (const char* name : {"my file.txt", "my other.txt", "other one.txt"}) WriteBytes(dir.File(name), "x\n");
  struct Case {
    std::string typed;  // \t is the Tab key
    std::string arguments;
  } cases[] = {
      {"vesmira-convert my\tf\t", "<my file.txt>"},
      {"vesmira-convert \"my f\t", "<my file.txt>"},
      {"vesmira-convert 'my o\t", "<my other.txt>"},
      {"vesmira-convert my\\ o\t", "<my other.txt>"},
      {"vesmira-convert -o oth\t", "<-o><other one.txt>"},
      {"vesmira-convert -i other\\ one.txt my\tf\t", "<-i><other one.txt><my file.txt>"},
  };
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto type = [&](const std::string& text) { ASSERT_EQ(::write(terminal, text.data(), text.size()), static_cast<ssize_t>(text.size())); };
  type("PS1='$ '; source '" + std::string(VESMIRA_SOURCE_DIR) +
       "/cli/vesmira-convert.bash-completion'; vesmira-convert() { printf '<%s>' \"$@\"; echo =end; }; echo =\"\"ready\n");
  Screen screen{terminal, {}};
  screen.ReadUntil("=ready\r\n");
  screen.ReadUntil("$ ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type(c.typed + "\n");
    const std::string shown = screen.ReadUntil("=end");
    EXPECT_NE(shown.find(c.arguments + "=end"), std::string::npos) << shown;
    // An unfinished quote would leave bash waiting for more.
    if (shown.find("=end") == std::string::npos) type("\x03");
    screen.ReadUntil("$ ");
  }
  type("exit\n");
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
}

}  // namespace
}  // namespace vesmira
