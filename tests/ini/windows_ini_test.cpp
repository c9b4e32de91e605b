// Our INI code against the system's private-profile functions on the same
// files: the same reads, and after the same writes the same content in the
// same order (as the system itself lists it).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ini_file.h"
#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using win::ToUtf8;

// Converts UTF-8 to the wide form that all the private-profile calls here take, and returns it by
// value.
std::wstring W(const std::string& s) {
  std::wstring w;
  win::ToWide(s, &w);
  return w;
}

// Passed as the default to both readers, so a missing key shows up as the same marker on both
// sides. It also tells the caller whether a key was found.
const char kDefault[] = "<default>";

// n is the number of characters the system put in the buffer, without the terminator, so only
// those are converted.
std::string SystemRead(const std::wstring& path, const std::string& section, const std::string& key) {
  std::vector<wchar_t> buffer(4096);
  const DWORD n = GetPrivateProfileStringW(W(section).c_str(), W(key).c_str(), W(kDefault).c_str(),
                                           buffer.data(), static_cast<DWORD>(buffer.size()),
                                           path.c_str());
  return ToUtf8(buffer.data(), n);
}

// The file as the system lists it: each section name, then its lines as the
// system returns them (keys in file order, with their values).
std::vector<std::string> SystemListing(const std::wstring& path) {
  // Section lines are wrapped in brackets and key lines get a two-space indent. That lets the
  // write test tell them apart by the first character and strip the indent with substr(2).
  std::vector<std::string> listing;
  std::vector<wchar_t> names(65536);
  GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), path.c_str());
  // The system returns names separated by nulls and ends the list with an empty name, so the walk
  // steps past each name and its null until it finds a null at the start.
  for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) {
    listing.push_back("[" + ToUtf8(name) + "]");
    std::vector<wchar_t> lines(65536);
    // Each entry comes back as one "key=value" string in the same null-separated list form, walked
    // the same way below.
    GetPrivateProfileSectionW(name, lines.data(), static_cast<DWORD>(lines.size()), path.c_str());
    for (const wchar_t* line = lines.data(); *line; line += wcslen(line) + 1) {
      listing.push_back("  " + ToUtf8(line));
    }
  }
  return listing;
}

// The system keeps files it has read in a cache: this writes it out and lets go.
void SystemFlush(const std::wstring& path) { WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str()); }

struct Query {
  const char* section;
  const char* key;
};

// what labels the trace, content is written to the file byte for byte, and each query is asked of
// both readers.
struct ReadCase {
  const char* what;
  std::string content;
  std::vector<Query> queries;
};

// No expected values are written here: each one is taken from the system at run time. The table is
// built once and kept for the process.
const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      {"letter case and blanks",
       "  [ Vesmira ]  \n  Input_Charset_SELECT  =  \t 5 \t \noutput_charset_select=0\n",
       {{"vesmira", "input_charset_select"}, {"VESMIRA", "OUTPUT_CHARSET_SELECT"},
        {"Vesmira", "Input_Charset_SELECT"}, {"Vesmira", "input charset select"}}},
      {"quotes",
       "[Q]\nquoted=\"  spaced  \"\nsingle='x'\ntwice=\"\"x\"\"\nmixed=\"x'\nlonely=\"\ninner=a\"b\"c\n"
       "blank=\"\"\n",
       {{"Q", "quoted"}, {"Q", "single"}, {"Q", "twice"}, {"Q", "mixed"}, {"Q", "lonely"},
        {"Q", "inner"}, {"Q", "blank"}}},
      {"duplicates: the first section and key count",
       "[S]\nk=1\nK=2\n[T]\nonly=t\n[s]\nk=3\nlater=4\n",
       {{"S", "k"}, {"s", "K"}, {"S", "later"}, {"T", "only"}}},
      {"comments and odd lines",
       "; top comment\n[Vesmira]\n; input_charset_select=1\nk=v ; not a comment\nnoequals\n"
       "empty=\neq=a=b\n=novalue\n",
       {{"Vesmira", "input_charset_select"}, {"Vesmira", "k"}, {"Vesmira", "noequals"},
        {"Vesmira", "empty"}, {"Vesmira", "eq"}, {"Vesmira", "top comment"}}},
      {"missing section and key", "[Other]\nx=1\n",
       {{"Vesmira", "x"}, {"Other", "y"}, {"Other", "x"}}},
      {"keys before any section", "early=1\n[A]\na=2\n", {{"A", "early"}, {"A", "a"}}},
      {"CRLF, blank lines, no final line break",
       "\r\n\r\n[Vesmira]\r\n\r\ninput_charset_select=3\r\n\r\n[Next]\r\nz=9",
       {{"Vesmira", "input_charset_select"}, {"Next", "z"}}},
      {"a settings file as the program writes it",
       "[Vesmira]\r\ninput_charset_select=3\r\noutput_charset_select=6\r\n"
       "autofilenaming_charset_select=2\r\nopen_file_after_conversion_select=1\r\n"
       "input_file_autodetect_charset_select=0\r\neFormFiller=1\r\n",
       {{"Vesmira", "input_charset_select"}, {"Vesmira", "output_charset_select"},
        {"Vesmira", "autofilenaming_charset_select"}, {"Vesmira", "open_file_after_conversion_select"},
        {"Vesmira", "input_file_autodetect_charset_select"}, {"Vesmira", "eFormFiller"},
        {"Vesmira", "eformfiller"}}},
      {"empty file", "", {{"Vesmira", "input_charset_select"}}},
  };
  return cases;
}

class IniAgainstSystem : public ::testing::Test {
 protected:
  std::wstring NewFile(const std::string& content) {
    // The counter gives each case its own file, so the system's cache of an earlier file cannot
    // answer for a new one. Non-ASCII letters test that the wide path and its UTF-8 form reach the
    // same file.
    const std::wstring path = folder_.Wide(L"nustatymai " + std::to_wstring(++count_) + L" ąž.ini");
    WriteBytes(path, content);
    return path;
  }
  TempDir folder_{test::kLithuanianStem};
  int count_ = 0;
};

TEST_F(IniAgainstSystem, ReadsGiveTheSameValues) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.what);
    const std::wstring path = NewFile(c.content);
    // Our reader gets the UTF-8 form of the same wide path the system uses.
    const IniFile ini(ToUtf8(path));
    int found = 0;
    for (const Query& q : c.queries) {
      SCOPED_TRACE(std::string(q.section) + "/" + q.key);
      const std::string expected = SystemRead(path, q.section, q.key);
      EXPECT_EQ(ini.ReadString(q.section, q.key, kDefault), expected);
      // Counts answers that differ from the marker, meaning the key was really found.
      if (expected != kDefault) ++found;
    }
    // The table asks for keys that are there, not only for defaults.
    if (!c.content.empty() && c.what != std::string("missing section and key")) {
      EXPECT_GT(found, 0);
    }
    // Releases the system's cached copy before the next case writes a new file.
    SystemFlush(path);
  }
}

struct Write {
  const char* section;
  const char* key;
  const char* value;
};

struct WriteCase {
  const char* what;
  std::string content;
  std::vector<Write> writes;
};

TEST_F(IniAgainstSystem, WritesLeaveTheSameContentInTheSameOrder) {
  const std::vector<WriteCase> cases = {
      {"no file yet", "", {{"Vesmira", "output_charset_select", "0"}}},
      {"unknown keys kept, new key at the end of its section, new section at the end",
       "; settings\r\n[Other]\r\nx = 1\r\n\r\n[Vesmira]\r\n  input_charset_select = 4  \r\n"
       "unknown=keep me\r\n; trailing comment\r\n\r\n[Last]\r\nz=\r\n",
       {{"vesmira", "INPUT_charset_select", "2"},
        {"Vesmira", "output_charset_select", "0"},
        {"Vesmira", "open_file_after_conversion_select", "1"},
        {"New", "a", "b"},
        {"Other", "y", "2"}}},
      {"duplicate sections and keys: the first is changed",
       "[S]\nk=1\nK=2\n[T]\nonly=t\n[s]\nk=3\nlater=4\n",
       {{"s", "K", "9"}, {"S", "later", "5"}, {"T", "only", "u"}}},
      {"quoted and odd values are replaced whole",
       "[Vesmira]\ninput_charset_select=\"5\"\nnoequals\neq=a=b\n",
       {{"Vesmira", "input_charset_select", "1"}, {"Vesmira", "eq", "c"}, {"Vesmira", "new", "x"}}},
      {"section without keys and a file without a final line break", "[A]\n\n[B]\nb=1",
       {{"A", "a", "1"}, {"B", "c", "2"}}},
      {"the same value again", "[Vesmira]\nk=1\n", {{"Vesmira", "k", "1"}, {"Vesmira", "k", "1"}}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring by_system = NewFile(c.content);
    const std::wstring by_us = NewFile(c.content);
    // Deleting both files makes both writers create the file themselves.
    if (c.content.empty()) {
      DeleteFileW(by_system.c_str());
      DeleteFileW(by_us.c_str());
    }
    // Built once before all the writes, so our object must keep its view correct across several
    // writes in a row.
    IniFile ini(ToUtf8(by_us));
    for (const Write& w : c.writes) {
      // Each write goes first to the system's file and then to ours. The first failure stops the
      // case.
      ASSERT_TRUE(WritePrivateProfileStringW(W(w.section).c_str(), W(w.key).c_str(),
                                             W(w.value).c_str(), by_system.c_str()));
      std::string error;
      ASSERT_TRUE(ini.WriteString(w.section, w.key, w.value, &error)) << error;
    }
    // The system's writes may still sit in its cache, so this puts them on disk before either file
    // is listed.
    SystemFlush(by_system);
    const std::vector<std::string> listing = SystemListing(by_system);
    // Without this, two empty listings would compare equal and hide a failure.
    EXPECT_FALSE(listing.empty());
    // Our file is judged by how the system parses it, not byte for byte, because the system may
    // lay out its file differently.
    EXPECT_EQ(SystemListing(by_us), listing);
    // Every key the system lists reads the same through both, on both files.
    std::string section;
    for (const std::string& line : listing) {
      if (line[0] == '[') {
        section = line.substr(1, line.size() - 2);
        continue;
      }
      // The key sits between the two-space indent and the first '='. For example, "  x=1" has '='
      // at 3, so substr(2, 1) gives "x".
      const std::string key = line.substr(2, line.find('=') - 2);
      SCOPED_TRACE(section + "/" + key);
      const std::string expected = SystemRead(by_system, section, key);
      EXPECT_EQ(SystemRead(by_us, section, key), expected);
      // Our reader is also run on the system's file, so each reader is checked against the other's
      // output.
      EXPECT_EQ(IniFile(ToUtf8(by_us)).ReadString(section, key, kDefault), expected);
      EXPECT_EQ(IniFile(ToUtf8(by_system)).ReadString(section, key, kDefault), expected);
    }
    // Both files were read through the system above, so both may be cached.
    SystemFlush(by_system);
    SystemFlush(by_us);
  }
}

TEST_F(IniAgainstSystem, UntouchedLinesKeepTheirBytes) {
  // The system's own code edits a file line by line; ours must not disturb
  // what it did not change either (Wine rewrites the whole file in its own
  // layout, so this is checked on our file only).
  const std::string before = "; keep\r\n[Other]\r\n  x = 1 ; as it is\r\n\r\n[Vesmira]\r\nk=1\r\n";
  // Only our writer touches this file. The system is used below just for reads.
  const std::wstring path = NewFile(before);
  IniFile ini(ToUtf8(path));
  std::string error;
  ASSERT_TRUE(ini.WriteString("Vesmira", "k", "2", &error)) << error;
  std::string after;
  ASSERT_TRUE(ReadBytes(path, &after));
  EXPECT_EQ(after, "; keep\r\n[Other]\r\n  x = 1 ; as it is\r\n\r\n[Vesmira]\r\nk=2\r\n");
  // An inline semicolon is part of the value to the system, and only the outer blanks are trimmed.
  EXPECT_EQ(SystemRead(path, "Other", "x"), "1 ; as it is");
  EXPECT_EQ(SystemRead(path, "Vesmira", "k"), "2");
  SystemFlush(path);
}

}  // namespace
}  // namespace vesmira::platform
