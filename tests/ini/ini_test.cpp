/*
 * Tests IniFile's reading of integers, booleans and strings: names are matched without case,
 * values are trimmed and unquoted, comments are skipped, and the first match wins. Writes change
 * only the target line and keep comments, line endings and a byte order mark. Refused writes leave
 * the file byte for byte as it was, and their error names the path. Each test puts its content in
 * a temporary folder through File. Writes are checked on the bytes on disk. Several tests count
 * the folder's entries to show that only the ini file remains afterwards.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_files.h"

namespace vesmira::platform {
namespace {

using vesmira::test::Exists;
using vesmira::test::ReadBytes;
using vesmira::test::TempDir;
using vesmira::test::WriteBytes;

#ifdef _WIN32
// This is the line end used when the file has none to copy: a new file, or a file with no line
// break.
const std::string kNl = "\r\n";
#else
const std::string kNl = "\n";
#endif

class IniTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("test.ini"); }
  // File writes the given content to Path() and returns a reader over that file.
  IniFile File(const std::string& content) {
    WriteBytes(Path(), content);
    return IniFile(Path());
  }
  // Writes one key and expects success.
  void Write(const std::string& section, const std::string& key, const std::string& value) {
    // Each call opens its own IniFile on the path and checks the bytes that result.
    IniFile ini(Path());
    std::string error;
    ASSERT_TRUE(ini.WriteString(section, key, value, &error)) << error;
  }
  TempDir dir_;
};

// The accepted forms are signed decimal, 0x or 0X hex, surrounding spaces and one pair of matching
// quotes. Anything else, or any value outside the 32-bit signed range, gives the default.
// "0x80000000" is refused while "-0x80000000" gives the minimum, so hex is read as a signed
// magnitude. Leading zeros never count towards overflow.
TEST_F(IniTest, IntegerText) {
  struct Row {
    const char* text;
    int expected;  // -7 is the default
  };
  const Row rows[] = {
      {"3", 3}, {"0x3", 3}, {"0X1f", 31}, {"0xAbC", 0xABC}, {"-2", -2}, {"+7", 7}, {"007", 7},
      {"  5  ", 5}, {"\"4\"", 4}, {"'4'", 4}, {"\"4'", -7}, {"abc", -7}, {"3abc", -7},
      {"0x", -7}, {"0xg", -7}, {"x3", -7}, {"", -7}, {"1.5", -7}, {"1e3", -7}, {"--1", -7},
      {"- 1", -7}, {"3 4", -7}, {"$10", -7}, {"2147483647", 2147483647},
      {"2147483648", -7}, {"-2147483648", -2147483647 - 1}, {"-2147483649", -7},
      {"0x7FFFFFFF", 2147483647}, {"0x80000000", -7}, {"0xFFFFFFFF", -7},
      {"-0x80000000", -2147483647 - 1}, {"99999999999999999999999", -7},
      {"0x00000000000000000001", 1},
  };
  // Each row gets a fresh file holding only its text as k under [S].
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const IniFile ini = File(std::string("[S]\nk=") + row.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", -7), row.expected);
  }
}

// Any integer other than zero reads as true, including 2 and -1. Text that is not an integer, such
// as "yes", gives the default, as the two reads of "yes" show. Booleans are written as 0 or 1, in
// place.
TEST_F(IniTest, Booleans) {
  const IniFile ini = File("[S]\none=1\ntwo=2\nzero=0\nyes=yes\nneg=-1\n");
  EXPECT_TRUE(ini.ReadBool("S", "one", false));
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "yes", true));
  EXPECT_FALSE(ini.ReadBool("S", "yes", false));
  EXPECT_TRUE(ini.ReadBool("S", "neg", false));
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
  std::string error;
  IniFile w(Path());
  ASSERT_TRUE(w.WriteBool("S", "one", false, &error)) << error;
  ASSERT_TRUE(w.WriteBool("S", "zero", true, &error)) << error;
  ASSERT_TRUE(w.WriteInteger("S", "neg", -42, &error)) << error;
  EXPECT_EQ(ReadBytes(Path()), "[S]\none=0\ntwo=2\nzero=1\nyes=yes\nneg=-42\n");
}

// Section and key names are trimmed and matched without case. Values lose surrounding spaces and
// tabs, then one pair of matching outer quotes. A mismatched or lone quote stays. Lines starting
// with ';' or '#' are comments. A key before any section belongs to no section. Only the first '='
// splits a line.
TEST_F(IniTest, NamesAndValues) {
  const IniFile ini = File(
      "; comment=1\n"
      "early=before any section\n"
      "  [ Vesmira ]  \n"
      "  Input_Charset_SELECT  =  \t 5 \t \n"
      "quoted=\"  spaced  \"\n"
      "single='x'\n"
      "twice=\"\"x\"\"\n"
      "mixed=\"x'\n"
      "lonely=\"\n"
      "empty=\n"
      "noequals\n"
      "; commented=1\n"
      "# hashed=1\n"
      "eq=a=b\n"
      "[other]\n"
      "commented=2\n");
  EXPECT_EQ(ini.ReadString("vesmira", "input_charset_select", "d"), "5");
  EXPECT_EQ(ini.ReadString("VESMIRA", "Quoted", "d"), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Vesmira", "single", "d"), "x");
  EXPECT_EQ(ini.ReadString("Vesmira", "twice", "d"), "\"x\"");
  EXPECT_EQ(ini.ReadString("Vesmira", "mixed", "d"), "\"x'");
  EXPECT_EQ(ini.ReadString("Vesmira", "lonely", "d"), "\"");
  EXPECT_EQ(ini.ReadString("Vesmira", "empty", "d"), "");
  EXPECT_EQ(ini.ReadString("Vesmira", "noequals", "d"), "d");
  EXPECT_EQ(ini.ReadString("Vesmira", "commented", "d"), "d");
  EXPECT_EQ(ini.ReadString("Vesmira", "; commented", "d"), "d");
  EXPECT_EQ(ini.ReadString("Vesmira", "hashed", "d"), "d");
  EXPECT_EQ(ini.ReadString("Vesmira", "early", "d"), "d");
  EXPECT_EQ(ini.ReadString("Vesmira", "eq", "d"), "a=b");
  EXPECT_EQ(ini.ReadString("other", "commented", "d"), "2");
  EXPECT_EQ(ini.ReadString("missing", "commented", "d"), "d");
}

// Only the first section matching without case, [S] here, is read and written, and in it only the
// first matching key. A new key goes at the end of that first section, before [T].
TEST_F(IniTest, FirstSectionAndKeyWin) {
  const IniFile ini = File("[S]\nk=1\nK=2\n[T]\nonly=t\n[s]\nk=3\nlater=4\n");
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  EXPECT_EQ(ini.ReadInteger("S", "later", 0), 0);  // only the first [S] counts
  Write("s", "K", "9");
  Write("S", "later", "5");
  EXPECT_EQ(ReadBytes(Path()), "[S]\nk=9\nK=2\nlater=5\n[T]\nonly=t\n[s]\nk=3\nlater=4\n");
}

// A rewritten line becomes key=value, keeping the file's spelling of the key. A new key goes after
// the section's last key, ahead of its trailing comment and blank lines. A new section is appended
// after one blank line, and every added line copies the file's CR LF.
TEST_F(IniTest, WriteKeepsEverythingElse) {
  const std::string before =
      "; settings\r\n"
      "[Other]\r\n"
      "x = 1 ; not a comment\r\n"
      "\r\n"
      "[Vesmira]\r\n"
      "# a comment\r\n"
      "  input_charset_select = 4  \r\n"
      "unknown=keep me\r\n"
      "; trailing comment\r\n"
      "\r\n"
      "\r\n"
      "[Last]\r\n"
      "z=\r\n";
  File(before);
  Write("vesmira", "INPUT_charset_select", "2");
  Write("Vesmira", "output_charset_select", "0");
  Write("New", "a", "b");
  EXPECT_EQ(ReadBytes(Path()),
            "; settings\r\n"
            "[Other]\r\n"
            "x = 1 ; not a comment\r\n"
            "\r\n"
            "[Vesmira]\r\n"
            "# a comment\r\n"
            "input_charset_select=2\r\n"
            "unknown=keep me\r\n"
            "output_charset_select=0\r\n"
            "; trailing comment\r\n"
            "\r\n"
            "\r\n"
            "[Last]\r\n"
            "z=\r\n"
            "\r\n"
            "[New]\r\n"
            "a=b\r\n");
}

// In a section with no keys, a new key follows the header directly. A last line with no break gets
// one before anything is appended.
TEST_F(IniTest, NewKeyInSectionWithoutKeysFollowsHeader) {
  File("[A]\n\n[B]\nb=1");
  Write("A", "a", "1");
  Write("B", "c", "2");
  EXPECT_EQ(ReadBytes(Path()), "[A]\na=1\n\n[B]\nb=1\nc=2\n");
}

// Reading a missing file gives the defaults and does not create the file.
TEST_F(IniTest, MissingFileIsCreatedByTheFirstWrite) {
  const IniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("Vesmira", "k", 12), 12);
  EXPECT_FALSE(Exists(Path()));
  Write("Vesmira", "output_charset_select", "0");
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]" + kNl + "output_charset_select=0" + kNl);
}

TEST_F(IniTest, LineEndingsOfTheFileAreKept) {
  File("[A]\r\nx=1\r\n");
  Write("B", "y", "2");
  EXPECT_EQ(ReadBytes(Path()), "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  File("[A]\nx=1\n");
  Write("A", "y", "2");
  EXPECT_EQ(ReadBytes(Path()), "[A]\nx=1\ny=2\n");
  File("[A]");  // no line break at all: the system's own
  Write("A", "y", "2");
  EXPECT_EQ(ReadBytes(Path()), "[A]" + kNl + "y=2" + kNl);
}

TEST_F(IniTest, ByteOrderMarkIsReadPastAndKept) {
  File("\xEF\xBB\xBF[Vesmira]\nk=3\n");
  EXPECT_EQ(IniFile(Path()).ReadInteger("Vesmira", "k", 0), 3);
  Write("Vesmira", "k", "4");
  EXPECT_EQ(ReadBytes(Path()), "\xEF\xBB\xBF[Vesmira]\nk=4\n");
}

// The content is 16 KiB of mixed bytes followed by NULs and invalid UTF-8. It still reads: k is
// not an integer, so it gives the default. The write appends and keeps every old byte as a prefix.
TEST_F(IniTest, FileThatIsNotText) {
  std::string binary;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) binary += static_cast<char>((b * 37 + round) & 0xFF);
  }
  // The length 13 is given explicitly because the literal contains NULs.
  binary += std::string("\0[S]\0\nk=\xC3\x28\xFF\n", 13);
  const IniFile ini = File(binary);
  EXPECT_EQ(ini.ReadInteger("S", "k", 5), 5);
  EXPECT_EQ(ini.ReadInteger("Vesmira", "input_charset_select", 4), 4);
  Write("Vesmira", "input_charset_select", "1");
  const std::string after = ReadBytes(Path());
  EXPECT_EQ(after.substr(0, binary.size()), binary);  // nothing of the old bytes is lost
  EXPECT_EQ(IniFile(Path()).ReadInteger("Vesmira", "input_charset_select", 4), 1);
}

// A single line of 900 KiB is read whole and kept unchanged through a write of another key.
TEST_F(IniTest, HugeLineIsRead) {
  const std::string line(900 * 1024, 'x');
  const IniFile ini = File("[S]\nbig=" + line + "\nk=7\n");
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 7);
  EXPECT_EQ(ini.ReadString("S", "big", "").size(), line.size());
  Write("S", "k", "8");
  EXPECT_EQ(ReadBytes(Path()), "[S]\nbig=" + line + "\nk=8\n");
}

// A file longer than kMaxFileBytes reads as if it had no keys. A write is refused rather than
// replacing the file.
TEST_F(IniTest, FileOverTheLimitReadsAsDefaultsAndIsNotReplaced) {
  const std::string huge = "[S]\nk=7\n" + std::string(IniFile::kMaxFileBytes, ';');
  const IniFile ini = File(huge);
  EXPECT_EQ(ini.ReadInteger("S", "k", 1), 1);
  IniFile w(Path());
  std::string error;
  EXPECT_FALSE(w.WriteInteger("S", "k", 2, &error));
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path()), huge);
  EXPECT_EQ(vesmira::test::NamesIn(dir_.str()).size(), 1u);
}

// A write that would take the file past what any reader accepts is refused,
// naming the file; one that stays within it goes through.
TEST_F(IniTest, WritePastTheSizeLimitIsRefused) {
  // The file ends up 18 or 19 bytes below the limit. Replacing "1" with 40 characters adds 39
  // bytes and goes past it; 10 characters add 9 and stay within.
  const std::string head = "[S]" + kNl + "k=1" + kNl + ";";
  const std::string before = head + std::string(IniFile::kMaxFileBytes - head.size() - 20, '-') + kNl;
  File(before);
  IniFile ini(Path());
  std::string error;
  EXPECT_FALSE(ini.WriteString("S", "k", std::string(40, 'v'), &error));
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
  EXPECT_NE(error.find("1 MiB"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  ASSERT_TRUE(ini.WriteString("S", "k", std::string(10, '7'), &error)) << error;
  EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(10, '7'));
  EXPECT_EQ(vesmira::test::NamesIn(dir_.str()).size(), 1u);
}

// Two writers at once, each with its own keys: every key of both is there at
// the end (without the lock about half were lost).
TEST_F(IniTest, WritersAtTheSameTimeLoseNothing) {
  // Each writer adds 60 keys under its own prefix to the same section.
  constexpr int kKeys = 60;
  auto writer = [this](const std::string& prefix) {
    IniFile ini(Path());
    std::string error;
    for (int i = 0; i < kKeys; ++i) {
      if (!ini.WriteInteger("S", prefix + std::to_string(i), i, &error)) return false;
    }
    return true;
  };
  bool a = false, b = false;
#ifndef _WIN32
  // Two processes, as two copies of the program would be.
  std::fflush(nullptr);
  // The child ends with _exit, so it runs none of the exit handlers or static destructors it
  // shares with the parent. Its result reaches the parent as its exit status.
  const pid_t child = fork();
  if (child == 0) _exit(writer("b") ? 0 : 1);
  a = writer("a");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  b = WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  // On Windows the second writer is a thread in the same process.
  std::thread other([&] { b = writer("b"); });
  a = writer("a");
  other.join();
#endif
  ASSERT_TRUE(a && b);
  IniFile ini(Path());
  int missing = 0;
  for (const char* prefix : {"a", "b"}) {
    // This counts keys that are absent or hold the wrong number; each comparison adds 0 or 1.
    for (int i = 0; i < kKeys; ++i) missing += ini.ReadInteger("S", prefix + std::to_string(i), -1) != i;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(vesmira::test::NamesIn(dir_.str()).size(), 1u);
}

TEST_F(IniTest, Utf16FileIsNotRewritten) {
  // "\0001" is a NUL followed by '1', not a single escape. sizeof - 1 drops the literal's closing
  // NUL.
  static const char kUtf16[] = "\xFF\xFE[\0S\0]\0\n\0k\0=\0001\0\n\0";
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  // The UTF-16 file reads as holding no keys, and a write is refused, leaving its bytes as they
  // were.
  const IniFile ini = File(utf16);
  EXPECT_EQ(ini.ReadInteger("S", "k", 9), 9);
  IniFile w(Path());
  std::string error;
  EXPECT_FALSE(w.WriteInteger("S", "k", 2, &error));
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path()), utf16);
}

// Each row would add a line break, start a section or a comment, put '=' in a key, leave a name
// empty or blank, or put ']' in a section name. Every one is refused, and the file stays
// unchanged.
TEST_F(IniTest, NamesAndValuesThatWouldChangeTheStructureAreRefused) {
  const std::string before = "[S]\nk=1\n";
  File(before);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } rows[] = {
      {"S", "k", "1\n[Evil]\nx=1"}, {"S", "k", "1\r2"}, {"S", "a=b", "1"}, {"S", ";k", "1"},
      {"S", "#k", "1"},  {"S", "[k", "1"}, {"S", "", "1"}, {"S", "  ", "1"},
      {"S]", "k", "1"},  {"", "k", "1"}, {"S\n", "k\n", "1"}, {"A\nB", "k", "1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key + "/" + row.value);
    IniFile ini(Path());
    std::string error;
    EXPECT_FALSE(ini.WriteString(row.section, row.key, row.value, &error));
    EXPECT_NE(error.find(Path()), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(Path()), before);
  }
}

// A write into a folder that does not exist fails and creates nothing.
TEST_F(IniTest, MissingFolderIsAnErrorNamingTheFile) {
  const std::string path = dir_.File("no/such/folder/test.ini");
  IniFile ini(path);
  std::string error;
  EXPECT_FALSE(ini.WriteInteger("S", "k", 1, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(Exists(path));
}

#ifndef _WIN32
// Privileges are dropped because a privileged process could write into the read-only folder
// anyway. The write fails, and the folder gains no entry.
TEST_F(IniTest, ReadOnlyFolderLeavesTheFileAsItWas) {
  const std::string folder = dir_.File("ro");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/test.ini";
  const std::string before = "[S]\nk=1\n";
  WriteBytes(path, before);
  vesmira::test::MakeReadOnly(folder);
  vesmira::test::Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
  IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  std::string error;
  EXPECT_FALSE(ini.WriteInteger("S", "k", 2, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(vesmira::test::NamesIn(folder).size(), 1u);
}

// With mode 0 and no privileges, reads give the defaults and the write is refused.
TEST_F(IniTest, UnreadableFileReadsAsDefaultsAndIsNotReplaced) {
  const std::string before = "[S]\nk=1\n";
  File(before);
  chmod(Path().c_str(), 0);
  {
    vesmira::test::Unprivileged nobody;
    ASSERT_TRUE(nobody.ok());
    IniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "k", 5), 5);
    std::string error;
    EXPECT_FALSE(ini.WriteInteger("S", "k", 2, &error));
    EXPECT_NE(error.find(Path()), std::string::npos) << error;
  }
  // The mode is restored outside the unprivileged scope so the bytes can be read back and
  // compared.
  chmod(Path().c_str(), 0644);
  EXPECT_EQ(ReadBytes(Path()), before);
}
#endif

}  // namespace
}  // namespace vesmira::platform
