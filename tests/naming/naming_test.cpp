/*
 * Checks AutoOutputName, which builds an output name from an input path under rule 0, 1 or 2 and a
 * given set of separator characters, and ExtractFileName. From the tables, rule 0 puts "_out"
 * before the last extension and keeps it, rule 1 puts "_out" there and makes the extension ".txt",
 * and rule 2 swaps the extension for ".ffdata" with no "_out". A dot counts as an extension only
 * after the last separator. An empty input gives an empty name under every rule, and an unknown
 * rule gives no value at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "conversion/naming/output_naming.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace vesmira {
namespace {

// Backslash and colon split names, so "C:LETTER.TXT" splits after the colon, while a '/' is an
// ordinary character under this set.
const std::string kWindows = "\\:";

// One input and the expected result of rules 0, 1 and 2, in that order.
struct Row {
  const char* input;
  const char* rule0;
  const char* rule1;
  const char* rule2;
};

// Windows names, character for character, whatever system runs the test.
const Row kWindowsRows[] = {
    {R"(C:\Texts\letter.txt)", R"(C:\Texts\letter_out.txt)", R"(C:\Texts\letter_out.txt)",
     R"(C:\Texts\letter.ffdata)"},
    {R"(C:\Texts\letter.doc)", R"(C:\Texts\letter_out.doc)", R"(C:\Texts\letter_out.txt)",
     R"(C:\Texts\letter.ffdata)"},
    {R"(C:\Texts\README)", R"(C:\Texts\README_out)", R"(C:\Texts\README_out.txt)",
     R"(C:\Texts\README.ffdata)"},
    {R"(C:\Texts\a.b.c)", R"(C:\Texts\a.b_out.c)", R"(C:\Texts\a.b_out.txt)",
     R"(C:\Texts\a.b.ffdata)"},
    {R"(C:\old.dir\file)", R"(C:\old.dir\file_out)", R"(C:\old.dir\file_out.txt)",
     R"(C:\old.dir\file.ffdata)"},
    {R"(C:\Texts\file.)", R"(C:\Texts\file_out.)", R"(C:\Texts\file_out.txt)",
     R"(C:\Texts\file.ffdata)"},
    {R"(C:\letter.txt)", R"(C:\letter_out.txt)", R"(C:\letter_out.txt)", R"(C:\letter.ffdata)"},
    {"letter.txt", "letter_out.txt", "letter_out.txt", "letter.ffdata"},
    {"C:LETTER.TXT", "C:LETTER_out.TXT", "C:LETTER_out.txt", "C:LETTER.ffdata"},
    {R"(D:\Forms\order.ffdata)", R"(D:\Forms\order_out.ffdata)", R"(D:\Forms\order_out.txt)",
     R"(D:\Forms\order.ffdata)"},
    // An extension alone: the folder with its closing backslash is the stem.
    {R"(C:\Texts\.txt)", R"(C:\Texts\_out.txt)", R"(C:\Texts\_out.txt)", R"(C:\Texts\.ffdata)"},
    // Network shares keep their beginning, server and share.
    {R"(\\server\share\report.txt)", R"(\\server\share\report_out.txt)",
     R"(\\server\share\report_out.txt)", R"(\\server\share\report.ffdata)"},
    {R"(\\srv.lan\sh.are\dir\data)", R"(\\srv.lan\sh.are\dir\data_out)",
     R"(\\srv.lan\sh.are\dir\data_out.txt)", R"(\\srv.lan\sh.are\dir\data.ffdata)"},
    // Nothing trimmed, no case changed, Lithuanian letters kept.
    {" C:\\Žodžiai\\Ąžuolas.TxT ", " C:\\Žodžiai\\Ąžuolas_out.TxT ", " C:\\Žodžiai\\Ąžuolas_out.txt",
     " C:\\Žodžiai\\Ąžuolas.ffdata"},
    {R"(C:\a.b\)", R"(C:\a.b\_out)", R"(C:\a.b\_out.txt)", R"(C:\a.b\.ffdata)"},
    {"D:", "D:_out", "D:_out.txt", "D:.ffdata"},
    {".", "_out.", "_out.txt", ".ffdata"},
};

// Every row is run through all three rules, so one row pins the same stem and extension split
// three ways. In "a.b.c" only the last dot counts: "a.b" + "_out" + ".c". In "old.dir\file" the
// dot comes before a separator, so "_out" goes at the very end.
TEST(AutoOutputName, WindowsTable) {
  for (const Row& row : kWindowsRows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(AutoOutputName(row.input, 0, kWindows), std::optional<std::string>(row.rule0));
    EXPECT_EQ(AutoOutputName(row.input, 1, kWindows), std::optional<std::string>(row.rule1));
    EXPECT_EQ(AutoOutputName(row.input, 2, kWindows), std::optional<std::string>(row.rule2));
  }
}

// With only '/' as a separator, "old.dir" is a folder and "file" has no extension. The backslash
// row then takes its extension from the last dot, which is inside "b\c".
TEST(AutoOutputName, PosixSeparators) {
  const std::string slash = "/";
  EXPECT_EQ(AutoOutputName("/home/ona/old.dir/file", 0, slash), "/home/ona/old.dir/file_out");
  EXPECT_EQ(AutoOutputName("/home/ona/a.b.txt", 0, slash), "/home/ona/a.b_out.txt");
  EXPECT_EQ(AutoOutputName("/home/ona/.txt", 1, slash), "/home/ona/_out.txt");
  // A backslash is an ordinary character in a Linux name.
  EXPECT_EQ(AutoOutputName("/tmp/a.b\\c", 0, slash), "/tmp/a_out.b\\c");
}

// -1 and 3 are included to show that the empty case wins over the rule check.
TEST(AutoOutputName, EmptyInputEmptiesForEveryRule) {
  for (int rule : {-1, 0, 1, 2, 3}) {
    EXPECT_EQ(AutoOutputName("", rule, kWindows), std::optional<std::string>(""));
  }
}

// No value means the caller should change nothing, unlike the empty string returned for an empty
// input.
TEST(AutoOutputName, UnknownRuleLeavesTheBoxAlone) {
  for (int rule : {-1, 3, 1000}) {
    EXPECT_EQ(AutoOutputName(R"(C:\Texts\letter.txt)", rule, kWindows), std::nullopt);
  }
}

// The window reads a '/' as part of a name on Windows, as the original program
// did; the command line and the system take it as a separator.
TEST(Separators, TheWindowsAndTheSystems) {
  // Holds a colon, a slash and a dot inside a folder name, so each separator set splits it
  // differently.
  const std::string typed = "C:/a.b/c";
#ifdef _WIN32
  // On Windows this set leaves '/' out, so the last dot after "C:" is in "a.b": "a" + "_out" +
  // ".b/c". ExtractFileName cuts only after the colon here, giving "/a.b/c".
  EXPECT_EQ(AutoOutputName(typed, 0, platform::kWindowSeparators), "C:/a_out.b/c");
  EXPECT_EQ(platform::ExtractFileName(typed), "/a.b/c");
  EXPECT_EQ(platform::ExtractFileName("D:x.txt"), "x.txt");
#else
  // Elsewhere the same set does split at '/', so "c" has no extension and gets "_out" at the end.
  // ExtractFileName cuts only at '/', so "D:x.txt" stays whole.
  EXPECT_EQ(AutoOutputName(typed, 0, platform::kWindowSeparators), "C:/a.b/c_out");
  EXPECT_EQ(platform::ExtractFileName(typed), "c");
  EXPECT_EQ(platform::ExtractFileName("D:x.txt"), "D:x.txt");
#endif
  // The system's set gives the same result on every platform.
  EXPECT_EQ(AutoOutputName(typed, 0, platform::kSystemSeparators), "C:/a.b/c_out");
}

}  // namespace
}  // namespace vesmira
