/*
 * Tests the command line's naming helpers. Charset lookups turn an index or any accepted spelling
 * into a charset and suggest a near name for a typo. Output names are derived from input paths
 * under three numbered rules. Names are quoted for a shell or cmd.exe before they reach the
 * terminal. Wildcards are matched and the files below a folder are listed. Every test is
 * independent; only the last one builds a temporary tree, and it runs only off Windows.
 */
#include "cli/cli_names.h"

#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "cli/report.h"
#include "conversion/charsets/charset_names.h"
#include "platform/file_ops.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace vesmira::cli {
namespace {

using vesmira::Charset;

// ParseCharset takes an index from 0 to 6 or a name in any case, and several numbers share one
// index: 772, 774 and 775 all give 1, and 771 and 773 give 3. It rejects a leading zero ("01"), a
// trailing space, indices out of range ("7", "8", "-1") and the empty string.
TEST(ParseCharset, IndicesAndNamesInAnyCase) {
  const std::pair<const char*, int> known[] = {
      {"0", 0}, {"6", 6}, {"ascii", 0}, {"ASCII", 0}, {"772", 1}, {"774", 1}, {"775", 1}, {"CP775", 1},
      {"ibm775", 1}, {"770", 2}, {"771", 3}, {"773", 3}, {"KBL", 3}, {"1257", 4}, {"cp1257", 4},
      {"Windows-1257", 4}, {"iso-8859-13", 4}, {"Latin-7", 4}, {"latin-4", 5}, {"ISO-8859-4", 5},
      {"latin-6", 5}, {"iso-8859-10", 5}, {"UTF-8", 6}, {"utf8", 6},
  };
  for (const auto& [text, index] : known) EXPECT_EQ(ParseCharset(text), index) << text;
  // "windows1257" fails here but passes FindCharset below, so ParseCharset accepts fewer spellings
  // than FindCharset does.
  for (const char* unknown : {"", "7", "-1", "01", "utf-16", "latin-1", "1257 ", "windows1257", "8"}) {
    EXPECT_FALSE(ParseCharset(unknown).has_value()) << unknown;
  }
}

// Rule 0 puts "_out" before the last extension, rule 1 does the same but always ends in ".txt",
// and rule 2 swaps the extension for ".ffdata". A dot in a folder name ("b.d") is not an
// extension, and only the last of "tar.gz" counts.
TEST(OutputName, FollowsTheWindowsNamingRules) {
  struct Case {
    const char* input;
    int rule;
    const char* expected;
  } cases[] = {
      {"/a/b/text.txt", 0, "/a/b/text_out.txt"},
      {"/a/b/text.txt", 1, "/a/b/text_out.txt"},
      {"/a/b/text.txt", 2, "/a/b/text.ffdata"},
      {"/a/b/text.tar.gz", 0, "/a/b/text.tar_out.gz"},
      {"/a/b.d/text", 0, "/a/b.d/text_out"},
      {"/a/b.d/text", 1, "/a/b.d/text_out.txt"},
      {"/a/b.d/text", 2, "/a/b.d/text.ffdata"},
      {"plain.csv", 1, "plain_out.txt"},
      {"žodis.txt", 0, "žodis_out.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputName(c.input, c.rule), c.expected) << c.input << " rule " << c.rule;
}


// FindCharset ignores case and treats a hyphen, underscore, space or nothing between parts alike
// ("iso_8859-13", "iso 8859 13", "ISO8859-13"). Bare numbers match only whole ("1257", not
// "12577").
TEST(FindCharset, AliasesInAnySpelling) {
  const std::pair<const char*, Charset> known[] = {
      {"latin7", Charset::kIso8859_13},     {"L7", Charset::kIso8859_13},         {"ISO8859-13", Charset::kIso8859_13},
      {"iso_8859-13", Charset::kIso8859_13}, {"iso 8859 13", Charset::kIso8859_13}, {"baltic", Charset::kIso8859_13},
      {"windows1257", Charset::kWindows1257}, {"cp-1257", Charset::kWindows1257}, {"1257", Charset::kWindows1257},
      {"ibm-775", Charset::kCp775},          {"IBM775", Charset::kCp775},          {"775", Charset::kCp775},
      {"us-ascii", Charset::kAscii},         {"ANSI_X3.4-1968", Charset::kAscii},  {"cp770", Charset::kCp770},
      {"cp771", Charset::kCp771},            {"kbl", Charset::kCp771},             {"cp772", Charset::kCp772},
      {"CP773", Charset::kCp773},            {"cp774", Charset::kCp774},           {"latin4", Charset::kIso8859_4},
      {"l4", Charset::kIso8859_4},           {"latin6", Charset::kIso8859_10},     {"ISO-8859-10", Charset::kIso8859_10},
      {"utf8", Charset::kUtf8},              {"UTF-8", Charset::kUtf8},            {"utf-16", Charset::kUtf16},
      {"UTF16LE", Charset::kUtf16Le},        {"utf-16be", Charset::kUtf16Be},
  };
  for (const auto& [name, charset] : known) EXPECT_EQ(FindCharset(name), charset) << name;
  for (const char* unknown : {"", "-", "latin1", "koi8-r", "utf-32", "ucs-2", "cp1251", "iso-8859-1", "77", "12577"}) {
    EXPECT_FALSE(FindCharset(unknown).has_value()) << unknown;
  }
  // Every canonical name is its own alias, first in the list.
  for (int i = 0; i < kCharsetKinds; ++i) {
    // The cast assumes the Charset enumerators run 0 to kCharsetKinds-1 with no gaps.
    const auto c = static_cast<Charset>(i);
    // This is ASSERT, not EXPECT, so an empty list stops the test before front() is called on it,
    // which would be undefined.
    ASSERT_FALSE(CharsetAliases(c).empty());
    EXPECT_EQ(CharsetAliases(c).front(), CanonicalName(c));
  }
}

// A different number names a different charset, never a near one.
TEST(NearestCharsetName, SuggestsOnlyWhatIsNear) {
  // A name with no close match gives an empty string, and a suggestion comes back in canonical
  // upper case. "windos-1257" lacks one letter and gets WINDOWS-1257, and "utf-16-le" gains a
  // hyphen and gets UTF-16LE. "latin1" and "latin8" are one digit off but get nothing.
  EXPECT_EQ(NearestCharsetName("latin8"), "");
  EXPECT_EQ(NearestCharsetName("latin1"), "");
  EXPECT_EQ(NearestCharsetName("iso8859-14"), "");
  EXPECT_EQ(NearestCharsetName("windos-1257"), "WINDOWS-1257");
  EXPECT_EQ(NearestCharsetName("cp7755"), "CP775");
  EXPECT_EQ(NearestCharsetName("utf-32"), "");
  EXPECT_EQ(NearestCharsetName("utf-16-le"), "UTF-16LE");
  EXPECT_EQ(NearestCharsetName("koi8-r"), "");
  EXPECT_EQ(NearestCharsetName("x"), "");
}

TEST(QuoteName, ControlCharactersNeverReachTheTerminal) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "'a.txt'"},
      {"with space.txt", "'with space.txt'"},
      {"a\nb", "$'a\\nb'"},
      {"tab\there", "$'tab\\there'"},
      {"\x1b]0;title\x07", "$'\\x1B]0;title\\x07'"},
      {"it's", "$'it\\'s'"},
      {"back\\slash", "$'back\\\\slash'"},
      {"\xC5\xBE" "odis", "'\xC5\xBE" "odis'"},
      {"\xC2\x9B" "31m", "$'\\xC2\\x9B31m'"},  // a C1 control in UTF-8
      {"cut\xC5", "$'cut\\xC5'"},
      {"\xC1\x9B" "31m", "$'\\xC1\\x9B31m'"},  // an overlong form is no UTF-8
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(QuoteNameAs(name, NameStyle::kShell), quoted) << quoted;
  // ShowName leaves a plain name bare. Once anything needs quoting, even ": ", it returns the same
  // text as QuoteName.
  EXPECT_EQ(ShowName("a.txt"), "a.txt");
  EXPECT_EQ(ShowName("a: b.txt"), QuoteName("a: b.txt"));
  EXPECT_EQ(ShowName("a\nb"), "$'a\\nb'");
}

// On Windows names are shown as cmd.exe users type them; what cmd.exe cannot
// show still comes escaped.
TEST(QuoteName, AsCmdUsersWriteThem) {
  // cmd style uses double quotes and keeps backslashes and single quotes as typed. Control bytes,
  // a double quote or malformed bytes fall back to the $'...' form, where each backslash is
  // doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\dir\\a.txt", "\"C:\\dir\\a.txt\""},
      {"Z:\\home\\it's here.txt", "\"Z:\\home\\it's here.txt\""},
      {"\\\\server\\share\\\xC5\xBE" "odis.txt", "\"\\\\server\\share\\\xC5\xBE" "odis.txt\""},
      {"a\nb", "$'a\\nb'"},
      {"C:\\\x1b[31m", "$'C:\\\\\\x1B[31m'"},
      {"say \"hi\"", "$'say \"hi\"'"},
      {"cut\xC5", "$'cut\\xC5'"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(QuoteNameAs(name, NameStyle::kCmd), quoted) << quoted;
#if defined(_WIN32)
  EXPECT_EQ(QuoteName("C:\\dir\\a.txt"), "\"C:\\dir\\a.txt\"");
  EXPECT_EQ(ShowName("C:\\dir\\a.txt"), "C:\\dir\\a.txt");
#else
  EXPECT_EQ(QuoteName("C:\\dir\\a.txt"), "$'C:\\\\dir\\\\a.txt'");
#endif
}

// "*" matches any run, including an empty one and a leading dot (".txt"). "[!...]" negates a class
// and "[a-c]" is a range. A lone "[" matches itself, and multibyte literals compare byte for byte.
TEST(MatchesWildcard, AsTheShellReadsIt) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.txt", "a.txt", true},       {"*.txt", "a.txt.bak", false}, {"*.txt", ".txt", true},
      {"*", "", true},                {"?.md", "a.md", true},         {"?.md", "ab.md", false},
      {"[ab]*", "b1", true},          {"[!ab]*", "b1", false},        {"[a-c]x", "bx", true},
      {"*a*b*c", "xaybzc", true},     {"*a*b*c", "xaybz", false},     {"[", "[", true},
      {"\xC5\xA1" "altinis*.txt", "\xC5\xA1" "altinis1.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

#ifndef _WIN32  // folder links need privileges on Windows
// The result is sorted by full path, so "b/c/y.txt" comes before "b/x.txt". Neither the folder
// link nor the file link is entered or listed, even though "link.txt" fits the pattern, and
// skipping them adds no error.
TEST(FilesBelow, MatchingFilesInOrderWithoutFollowingLinks) {
  namespace fs = std::filesystem;
  const test::TempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "b" / "c");
  fs::create_directories(root / "elsewhere");
  for (const char* name : {"a.txt", "b/x.txt", "b/c/y.txt", "b/c/z.md", "elsewhere/w.txt"}) std::ofstream(root / name) << "x";
  // The link points at a folder holding w.txt, so w.txt would appear if links were followed.
  fs::create_directory_symlink(root / "elsewhere", root / "b" / "loop");
  fs::create_symlink(root / "a.txt", root / "b" / "link.txt");
  std::vector<std::string> errors;
  const auto files = platform::FilesBelow((root / "b").string(), "*.txt", &errors);
  // Links are not followed, to files no more than to folders.
  EXPECT_EQ(files, (std::vector<std::string>{(root / "b/c/y.txt").string(), (root / "b/x.txt").string()}));
  EXPECT_TRUE(errors.empty());
}
#endif

}  // namespace
}  // namespace vesmira::cli
