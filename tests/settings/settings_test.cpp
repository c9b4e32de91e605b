#include "ui/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "../ini/test_files.h"
#include "platform/file_io.h"
#include "platform/settings_folder.h"
#include "platform/system.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vesmira {
namespace {

using platform::IsSystemProgramFolder;
using platform::SettingsPathFor;
using test::Exists;
using vesmira::test::ReadBytes;
using vesmira::test::TempDir;
using vesmira::test::WriteBytes;

#ifdef _WIN32
const std::string kNl = "\r\n";
#else
const std::string kNl = "\n";
#endif

class SettingsTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("vesmira.ini"); }
  Settings Load(const std::string& content) {
    WriteBytes(Path(), content);
    return LoadSettings(Path());
  }
  void Save(const Settings& s) {
    std::string error;
    ASSERT_TRUE(SaveSettings(Path(), s, &error)) << error;
  }
  TempDir dir_;
};

void ExpectSettings(const Settings& s, int in, int out, int naming, bool open_after,
                    bool autodetect, int eformfiller) {
  EXPECT_EQ(s.input_charset, in);
  EXPECT_EQ(s.output_charset, out);
  EXPECT_EQ(s.naming_mode, naming);
  EXPECT_EQ(s.open_after, open_after);
  EXPECT_EQ(s.autodetect, autodetect);
  EXPECT_EQ(s.eformfiller, eformfiller);
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndUnchangedCloseWritesNothing) {
  const Settings s = LoadSettings(Path());
  ExpectSettings(s, 4, 6, 0, false, false, 0);
  EXPECT_FALSE(s.EFormFillerMode());
  Save(s);
  EXPECT_FALSE(Exists(Path()));
}

TEST_F(SettingsTest, NoFileAndAsciiOutputWritesTheOneKey) {
  Settings s = LoadSettings(Path());
  s.output_charset = 0;
  Save(s);
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]" + kNl + "output_charset_select=0" + kNl);
}

TEST_F(SettingsTest, ReadsEveryKey) {
  const Settings s = Load(
      "[VESMIRA]\n"
      "input_charset_select=0x3\n"
      "output_charset_select = 0\n"
      "autofilenaming_charset_select=\"1\"\n"
      "open_file_after_conversion_select=2\n"
      "input_file_autodetect_charset_select=1\n"
      "eFormFiller=2\n");
  ExpectSettings(s, 3, 0, 1, true, true, 2);
  EXPECT_FALSE(s.EFormFillerMode());
}

TEST_F(SettingsTest, UnknownKeysAndCommentsSurviveASave) {
  const std::string before =
      "; kept by hand\r\n"
      "[Vesmira]\r\n"
      "input_charset_select=4\r\n"
      "window_left=100\r\n"
      "# another note\r\n"
      "\r\n"
      "[Other]\r\n"
      "output_charset_select=1\r\n";
  Settings s = Load(before);
  s.input_charset = 2;
  s.autodetect = true;
  Save(s);
  EXPECT_EQ(ReadBytes(Path()),
            "; kept by hand\r\n"
            "[Vesmira]\r\n"
            "input_charset_select=2\r\n"
            "window_left=100\r\n"
            "input_file_autodetect_charset_select=1\r\n"
            "# another note\r\n"
            "\r\n"
            "[Other]\r\n"
            "output_charset_select=1\r\n");
}

// Save compares with what a load gives: text that reads as the remembered
// value stays as it is, whatever its spelling.
TEST_F(SettingsTest, TextThatReadsAsTheRememberedValueStays) {
  const struct {
    const char* key;
    const char* text;
    Settings remembered;
  } rows[] = {
      {"input_charset_select", "abc", Settings{}},
      {"input_charset_select", "0x3", Settings{3, 6, 0, false, false, 0}},
      {"input_charset_select", "9", Settings{}},   // out of range reads as 4
      {"input_charset_select", "-1", Settings{}},
      {"output_charset_select", "7", Settings{}},
      {"output_charset_select", "' 6'", Settings{}},
      {"autofilenaming_charset_select", "2", Settings{}},  // no third rule without the mode
      {"open_file_after_conversion_select", "2", Settings{4, 6, 0, true, false, 0}},
      {"open_file_after_conversion_select", "yes", Settings{}},
      {"input_file_autodetect_charset_select", "-5", Settings{4, 6, 0, false, true, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.text);
    const std::string before = std::string("[Vesmira]\n") + row.key + "=" + row.text + "\n";
    const Settings loaded = Load(before);
    EXPECT_EQ(loaded.input_charset, row.remembered.input_charset);
    EXPECT_EQ(loaded.output_charset, row.remembered.output_charset);
    EXPECT_EQ(loaded.naming_mode, row.remembered.naming_mode);
    EXPECT_EQ(loaded.open_after, row.remembered.open_after);
    EXPECT_EQ(loaded.autodetect, row.remembered.autodetect);
    Save(row.remembered);
    EXPECT_EQ(ReadBytes(Path()), before);
  }
}

TEST_F(SettingsTest, OpenAfterTwoBecomesZeroWhenCleared) {
  Settings s = Load("[Vesmira]\nopen_file_after_conversion_select=2\n");
  EXPECT_TRUE(s.open_after);
  s.open_after = false;
  Save(s);
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]\nopen_file_after_conversion_select=0\n");
}

TEST_F(SettingsTest, OutOfRangeValuesFallBackToDefaults) {
  const struct {
    const char* text;
    int in, out, naming;
  } rows[] = {
      {"input_charset_select=9\noutput_charset_select=-1\nautofilenaming_charset_select=3\n", 4, 6,
       0},
      {"input_charset_select=6\noutput_charset_select=7\nautofilenaming_charset_select=-1\n", 4, 6,
       0},
      {"input_charset_select=5\noutput_charset_select=0\nautofilenaming_charset_select=1\n", 5, 0,
       1},
      {"input_charset_select=0x7FFFFFFF\noutput_charset_select=2147483648\n", 4, 6, 0},
      {"autofilenaming_charset_select=2\n", 4, 6, 0},
      {"autofilenaming_charset_select=2\neFormFiller=1\n", 4, 6, 2},
      {"autofilenaming_charset_select=2\neFormFiller=0x1\n", 4, 6, 2},
      {"autofilenaming_charset_select=2\neFormFiller=2\n", 4, 6, 0},
      {"autofilenaming_charset_select=3\neFormFiller=1\n", 4, 6, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const Settings s = Load(std::string("[Vesmira]\n") + row.text);
    EXPECT_EQ(s.input_charset, row.in);
    EXPECT_EQ(s.output_charset, row.out);
    EXPECT_EQ(s.naming_mode, row.naming);
  }
}

TEST_F(SettingsTest, OutOfRangeTextIsReplacedWhenTheValueDiffers) {
  Settings s = Load("[Vesmira]\ninput_charset_select=9\n");
  s.input_charset = 1;
  Save(s);
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]\ninput_charset_select=1\n");
}

TEST_F(SettingsTest, EFormFillerFileWritesInputAndNamingOnly) {
  const Settings loaded = Load("[Vesmira]\neFormFiller=1\n");
  EXPECT_TRUE(loaded.EFormFillerMode());
  // The window starts the lists at 3, 6 and rule 2 in this mode.
  Settings s = loaded;
  s.input_charset = 3;
  s.output_charset = 6;
  s.naming_mode = 2;
  Save(s);
  EXPECT_EQ(ReadBytes(Path()),
            "[Vesmira]\neFormFiller=1\ninput_charset_select=3\nautofilenaming_charset_select=2\n");
  // Closing again without changes writes nothing.
  Save(s);
  EXPECT_EQ(ReadBytes(Path()),
            "[Vesmira]\neFormFiller=1\ninput_charset_select=3\nautofilenaming_charset_select=2\n");
}

TEST_F(SettingsTest, AllFiveKeysInOrder) {
  Settings s;
  s.input_charset = 0;
  s.output_charset = 1;
  s.naming_mode = 1;
  s.open_after = true;
  s.autodetect = true;
  s.eformfiller = 1;  // never written
  Save(s);
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]" + kNl + "input_charset_select=0" + kNl +
                                  "output_charset_select=1" + kNl +
                                  "autofilenaming_charset_select=1" + kNl +
                                  "open_file_after_conversion_select=1" + kNl +
                                  "input_file_autodetect_charset_select=1" + kNl);
  const Settings back = LoadSettings(Path());
  ExpectSettings(back, 0, 1, 1, true, true, 0);
}

TEST_F(SettingsTest, FileThatIsNotTextGivesDefaults) {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 131 + i / 7) & 0xFF);
  ExpectSettings(Load(binary), 4, 6, 0, false, false, 0);
  ExpectSettings(Load(std::string(3 << 20, '\0')), 4, 6, 0, false, false, 0);
  ExpectSettings(Load("[Vesmira]\ninput_charset_select=" + std::string(2 << 20, '1') + "\n"), 4,
                 6, 0, false, false, 0);
}

TEST_F(SettingsTest, HugeFileIsNotReplaced) {
  const std::string huge = "[Vesmira]\n" + std::string(2 << 20, '#');
  Settings s = Load(huge);
  s.output_charset = 0;
  std::string error;
  EXPECT_FALSE(SaveSettings(Path(), s, &error));
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path()), huge);
}

// Outermost first, by every separator the system takes; a drive is a folder
// that is there already.
TEST_F(SettingsTest, TheFoldersThatLeadToTheFileAreMade) {
  std::string failed;
  ASSERT_TRUE(platform::MakeFoldersFor(dir_.str() + "/a/b/vesmira.ini", &failed)) << failed;
  EXPECT_TRUE(platform::IsFolder(dir_.str() + "/a/b"));
#ifdef _WIN32
  ASSERT_TRUE(platform::MakeFoldersFor(dir_.str() + "\\c/d\\vesmira.ini", &failed)) << failed;
  EXPECT_TRUE(platform::IsFolder(dir_.str() + "\\c\\d"));
  const std::string drive = dir_.str().substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  ASSERT_TRUE(platform::MakeFoldersFor(drive + "vesmira.ini", &failed)) << failed;
  EXPECT_FALSE(platform::PathExists(drive.substr(0, 1)));
#endif
}

TEST_F(SettingsTest, SaveMakesTheMissingFolder) {
  const std::string path = dir_.File("config/vesmira/vesmira.ini");
  Settings s;
  std::string error;
  ASSERT_TRUE(SaveSettings(path, s, &error)) << error;
  EXPECT_FALSE(Exists(dir_.File("config")));  // nothing to write, nothing made
  s.autodetect = true;
  ASSERT_TRUE(SaveSettings(path, s, &error)) << error;
  EXPECT_EQ(ReadBytes(path), "[Vesmira]" + kNl + "input_file_autodetect_charset_select=1" + kNl);
}

#ifndef _WIN32
TEST_F(SettingsTest, ReadOnlyFolderGivesAnErrorNamingTheFileAndKeepsIt) {
  const std::string folder = dir_.File("program");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/vesmira.ini";
  const std::string before = "[Vesmira]\noutput_charset_select=1\n";
  WriteBytes(path, before);
  test::MakeReadOnly(folder);
  test::Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
  Settings s = LoadSettings(path);
  EXPECT_EQ(s.output_charset, 1);
  s.input_charset = 0;
  s.output_charset = 2;
  std::string error;
  EXPECT_FALSE(SaveSettings(path, s, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(vesmira::test::NamesIn(folder).size(), 1u);
}

// A file-size limit lets the first key (rewritten at the same length) through
// and refuses the second, which makes the file grow; the third, which would
// shrink it, is not tried.
TEST_F(SettingsTest, StopsAtTheFirstFailedWrite) {
  const std::string tail =
      "autofilenaming_charset_select=0x00000\n;" + std::string(4000, '-') + "\n";
  const std::string before = "[Vesmira]\ninput_charset_select=4\n" + tail;
  WriteBytes(Path(), before);
  Settings s = LoadSettings(Path());
  s.input_charset = 2;
  s.output_charset = 0;
  s.naming_mode = 1;
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool saved = SaveSettings(Path(), s, &error);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path()), "[Vesmira]\ninput_charset_select=2\n" + tail);
  EXPECT_EQ(vesmira::test::NamesIn(dir_.str()).size(), 1u);
}

class SettingsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Keep("XDG_CONFIG_HOME", &xdg_);
    Keep("HOME", &home_);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", xdg_);
    Restore("HOME", home_);
  }
  static void Keep(const char* name, std::optional<std::string>* saved) {
    const char* v = std::getenv(name);
    if (v) *saved = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  TempDir dir_;
  std::optional<std::string> xdg_, home_;
};

TEST_F(SettingsPathTest, PerUserFolderEvenWhenTheProgramFolderIsWritable) {
  setenv("XDG_CONFIG_HOME", (dir_.File("xdg")).c_str(), 1);
  EXPECT_EQ(SettingsPathFor(dir_.File("vesmira")), dir_.File("xdg/vesmira/vesmira.ini"));
  EXPECT_EQ(SettingsPath(), dir_.File("xdg/vesmira/vesmira.ini"));
  // Once a file is there, the copy is a portable one.
  WriteBytes(dir_.File("vesmira.ini"), "[Vesmira]\n");
  EXPECT_EQ(SettingsPathFor(dir_.File("vesmira")), dir_.File("vesmira.ini"));
  EXPECT_EQ(SettingsPathFor(dir_.File("vesmira.bin")), dir_.File("vesmira.ini"));
}

TEST_F(SettingsPathTest, SystemProgramFoldersAreNeverUsed) {
  struct Row {
    const char* folder;
    bool system;
  };
  const Row rows[] = {
      {"/usr/bin", true},      {"/usr/local/bin", true}, {"/bin", true},    {"/opt/vesmira", true},
      {"/usr", true},          {"/snap/vesmira/1", true}, {"/usrx/bin", false}, {"/home/ona/bin", false},
      {"/tmp/usr/bin", false}, {"/binaries", false},      {"", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsSystemProgramFolder(r.folder), r.system) << r.folder;
  }
  // An installed copy run as root: the per-user folder, even with a
  // settings file planted beside it (/usr/bin/vesmira.ini is not looked at).
  setenv("XDG_CONFIG_HOME", (dir_.File("xdg")).c_str(), 1);
  EXPECT_EQ(SettingsPathFor("/usr/bin/vesmira"), dir_.File("xdg/vesmira/vesmira.ini"));
}

TEST_F(SettingsTest, AFolderThatCannotBeMadeIsNamed) {
  // A file stands where the folder should be.
  WriteBytes(dir_.File("blocker"), "x");
  std::string error;
  Settings s;
  s.input_charset = 1;
  EXPECT_FALSE(SaveSettings(dir_.File("blocker/vesmira/vesmira.ini"), s, &error));
  EXPECT_NE(error.find("blocker/vesmira"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(dir_.File("blocker")), "x");
}

TEST_F(SettingsPathTest, PerUserFolderWhenTheProgramFolderCannotBeWritten) {
  const std::string folder = dir_.File("usr-bin");
  std::filesystem::create_directory(folder);
  test::MakeReadOnly(folder);
  test::Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SettingsPathFor(folder + "/vesmira"), "/cfg/vesmira/vesmira.ini");
  EXPECT_EQ(SettingsPathFor(dir_.File("missing/vesmira")), "/cfg/vesmira/vesmira.ini");
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one.
  setenv("HOME", "/home/ona", 1);
  for (const char* xdg : {"relative/cfg", ""}) {
    setenv("XDG_CONFIG_HOME", xdg, 1);
    EXPECT_EQ(SettingsPathFor(folder + "/vesmira"), "/home/ona/.config/vesmira/vesmira.ini");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsPathFor(folder + "/vesmira"), "/home/ona/.config/vesmira/vesmira.ini");
  // A program path the system did not tell.
  EXPECT_EQ(SettingsPathFor(""), "/home/ona/.config/vesmira/vesmira.ini");
}

TEST_F(SettingsPathTest, AnExistingFileBesideTheProgramWins) {
  const std::string folder = dir_.File("portable");
  std::filesystem::create_directory(folder);
  WriteBytes(folder + "/vesmira.ini", "[Vesmira]\n");
  test::MakeReadOnly(folder);
  test::Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SettingsPathFor(folder + "/vesmira"), folder + "/vesmira.ini");
}
#endif

#ifdef _WIN32
// Program Files is never used, even where it can be written (Wine's user is
// an administrator); a copy in a folder of the user's own keeps its settings
// beside it.
TEST(SettingsPathWindows, NeverUnderProgramFilesButBesideAPortableCopy) {
  const char* program_files = std::getenv("ProgramFiles");
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(program_files, nullptr);
  ASSERT_NE(appdata, nullptr);
  const std::string installed = std::string(program_files) + "\\Vesmira";
  EXPECT_TRUE(IsSystemProgramFolder(installed));
  std::string shouted = installed;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsSystemProgramFolder(shouted));
  EXPECT_FALSE(IsSystemProgramFolder(std::string(program_files) + " Extra\\Vesmira"));
  EXPECT_FALSE(IsSystemProgramFolder("D:\\Tools\\Vesmira"));
  const std::string user = std::string(appdata) + "\\Vesmira\\Vesmira.ini";
  EXPECT_EQ(SettingsPathFor(installed + "\\Vesmira.exe"), user);
  TempDir portable;
  EXPECT_EQ(SettingsPathFor(portable.File("Vesmira.exe")), portable.File("Vesmira.ini"));
}
#endif

}  // namespace
}  // namespace vesmira
