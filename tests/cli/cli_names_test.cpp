#include "cli/cli_names.h"

#include <gtest/gtest.h>

namespace vesmira::cli {
namespace {

TEST(ParseCharset, IndicesAndNamesInAnyCase) {
  const std::pair<const char*, int> known[] = {
      {"0", 0}, {"6", 6}, {"ascii", 0}, {"ASCII", 0}, {"772", 1}, {"774", 1}, {"775", 1}, {"CP775", 1},
      {"ibm775", 1}, {"770", 2}, {"771", 3}, {"773", 3}, {"KBL", 3}, {"1257", 4}, {"cp1257", 4},
      {"Windows-1257", 4}, {"iso-8859-13", 4}, {"Latin-7", 4}, {"latin-4", 5}, {"ISO-8859-4", 5},
      {"latin-6", 5}, {"iso-8859-10", 5}, {"UTF-8", 6}, {"utf8", 6},
  };
  for (const auto& [text, index] : known) EXPECT_EQ(ParseCharset(text), index) << text;
  for (const char* unknown : {"", "7", "-1", "01", "utf-16", "latin-1", "1257 ", "windows1257", "8"}) {
    EXPECT_FALSE(ParseCharset(unknown).has_value()) << unknown;
  }
}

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

}  // namespace
}  // namespace vesmira::cli
