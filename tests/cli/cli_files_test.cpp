// vesmira-convert's work on files: backups, kept dates, dry runs, folder
// walks and files converted side by side.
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

TEST_F(Cli, BackupsAreCompleteAndNeverReplaced) {
  const std::string a = dir.File("a.txt");
  WriteBytes(a, text);
  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "775", "-i", "-b", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // its own backup is no other hard link to warn of
  EXPECT_EQ(ReadBytes(a + "~"), text);
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");

  // The backup name is taken: nothing changes, not even the old backup.
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-i", "--backup", a});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("backup"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(a + "~"), text);
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");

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
  for (const bool letters : {false, true}) {
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(letters ? "letters only" : "full") + (in_place ? ", -i" : ", -o"));
      fs::remove(link + "~");
      WriteBytes(real, text);
      WriteBytes(in, "Naujas\n");
      fs::remove(link);
      fs::create_symlink(real, link);
      std::vector<std::string> args = {"-f", "1257", "-t", "utf-8", "-b"};
      if (letters) args.insert(args.begin(), "--letters-only");
      for (const std::string& a : in_place ? std::vector<std::string>{"-i", link} : std::vector<std::string>{"-o", link, in}) {
        args.push_back(a);
      }
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err.find("hard links"), std::string::npos) << o.err;
      EXPECT_EQ(ReadBytes(real), (letters ? kMark : "") + (in_place ? text_utf8 : "Naujas\n"));
      EXPECT_TRUE(fs::is_symlink(link));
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
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{"-i"}, {"-o", dir.File("a_out.txt")}, {"-n", "1"}}) {
      WriteBytes(a, text);
      WriteBytes(dir.File("a_out.txt"), old_out);
      SetModifiedSeconds(a, 1000000000);
      SetModifiedSeconds(dir.File("a_out.txt"), 1100000000);
      std::vector<std::string> args = {"-f", "1257", "-t", "775", "--dry-run", "-b", "-k"};
      if (letters) args.insert(args.begin(), "--letters-only");
      args.insert(args.end(), target.begin(), target.end());
      args.push_back(a);
      SCOPED_TRACE((letters ? "letters only, " : "full, ") + target[0]);
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      const std::string written = target[0] == "-i" ? a : dir.File("a_out.txt");
      EXPECT_NE(o.err.find("would write " + Quoted(written)), std::string::npos) << o.err;
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a_out.txt"}));
      EXPECT_EQ(ReadBytes(a), text);
      EXPECT_EQ(ReadBytes(dir.File("a_out.txt")), old_out);
      EXPECT_EQ(ModifiedSeconds(a), 1000000000);
      EXPECT_EQ(ModifiedSeconds(dir.File("a_out.txt")), 1100000000);
    }
  }
  fs::remove(dir.File("a_out.txt"));

  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "775", "-i", "-k", a});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(a), "Lab\xD0s, \xBE\xD1\r\n");
  EXPECT_EQ(ModifiedSeconds(a), 1000000000);
  o = Run({"--letters-only", "-f", "775", "-t", "1257", "-n", "1", "--keep-date", a});
  EXPECT_EQ(ModifiedSeconds(dir.File("a_out.txt")), 1000000000);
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
  fs::create_directory_symlink(dir.File("outside"), dir.File("tree/sub/link"));
  fs::create_symlink(dir.File("outside/three.txt"), dir.File("tree/sub/file_link.txt"));
  fs::create_directory(dir.File("tree/locked"));

  Outcome o = Run({"--letters-only", "-f", "1257", "-t", "ascii", "-r", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/one.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/deeper/two.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/notes.md")), text);
  EXPECT_EQ(ReadBytes(dir.File("outside/three.txt")), text);

  o = Run({"--letters-only", "-f", "1257", "-t", "ascii", "-r", "--include", "*.m?", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/sub/notes.md")), "Labas, Sc\r\n");

  // A file that fails does not stop the others.
  WriteBytes(dir.File("tree/a.txt"), text);
  WriteBytes(dir.File("tree/z.txt"), text);
  WriteBytes(dir.File("tree/m.txt"), kMark + "x");
  o = Run({"--letters-only", "-t", "ascii", "-r", "-i", dir.File("tree")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(Quoted(dir.File("tree/m.txt"))), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("tree/a.txt")), "Labas, Sc\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tree/z.txt")), "Labas, Sc\r\n");
}

// -r takes the names that any --include matches, in any case, and never its
// own backups: a second run leaves the first run's backups as they are.
TEST_F(Cli, RecursiveIncludesInAnyCaseAndSkipsItsOwnBackups) {
  fs::create_directories(dir.File("tree/sub"));
  const std::vector<std::string> taken = {"tree/KBL.TXT", "tree/a.txt", "tree/b.md", "tree/sub/c.Txt"};
  const std::vector<std::string> left = {"tree/x.doc", "tree/d.txt~"};
  for (const auto& name : taken) WriteBytes(dir.File(name), text);
  for (const auto& name : left) WriteBytes(dir.File(name), text);
  Outcome o = Run({"-r", "-i", "-b.txt", "-f", "4", "--include", "*.txt", "--include", "*.MD", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& name : taken) {
    EXPECT_EQ(ReadBytes(dir.File(name)), text_utf8) << name;
    EXPECT_EQ(ReadBytes(dir.File(name + ".txt")), text) << name << ": the backup holds the old bytes";
  }
  for (const auto& name : left) EXPECT_EQ(ReadBytes(dir.File(name)), text) << name;
  // Again, detected this time: the backups (".txt" too) are not inputs.
  o = Run({"-r", "-i", "-b.txt", "--include", "*.txt", "--include", "*.MD", dir.File("tree")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& name : taken) EXPECT_EQ(ReadBytes(dir.File(name + ".txt")), text) << name;
  EXPECT_FALSE(fs::exists(dir.File("tree/a.txt.txt.txt")));
}

// Files side by side (-j) give what one after another gives, and a failed
// file among them fails the run without stopping the others.
TEST_F(Cli, FilesSideBySideConvertAsOneAfterAnother) {
  for (const std::string jobs : {"1", "4"}) {
    for (const auto& name : dir.Names()) fs::remove_all(dir.File(name));
    std::vector<std::string> args{"-i", "-f", "4", "-j", jobs};
    for (int i = 0; i < 12; ++i) {
      const std::string file = dir.File("f" + std::to_string(i) + ".txt");
      WriteBytes(file, text);
      args.push_back(file);
    }
    fs::create_directory(dir.File("folder"));
    args.push_back(dir.File("folder"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << jobs << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ReadBytes(dir.File("f" + std::to_string(i) + ".txt")), text_utf8) << jobs;
    EXPECT_EQ(dir.Names().size(), 13u) << jobs;
  }
}

}  // namespace
}  // namespace vesmira
