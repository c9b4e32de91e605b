// Another process acting while the converter runs: on the file it replaces,
// or on the folders of a walk. What it left stays; nothing is converted or
// made through what it swapped in.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/fault/crash_support.h"

namespace vesmira {
namespace {

using namespace crash;

// Another process acts on the input between the converter's last look at it
// and the replacement: the file that is there afterwards is whatever that
// process left, never the conversion of something else, and the run fails.
TEST_F(Crash, InPlaceReplacesOnlyTheFileItReadUnchanged) {
  const std::string input = dir.File("in.txt"), other = dir.File("other.txt");
  const std::string text = LetterText(5000);
  std::string rewritten = text;
  rewritten[0] = '#';
  struct Row {
    const char* fault;
    std::string after;  // in.txt afterwards
  } rows[] = {
      {"swap-at-rename", "someone else's file\n"},
      {"append-at-rename", text + "appended\n"},
      {"rewrite-at-link", rewritten},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    WriteBytes(input, text);
    WriteBytes(other, "someone else's file\n");
    const int status = RunProgram(Convert({"-i", input}),
                                  {Preload(), std::string("VESMIRA_FAULT=") + row.fault, "VESMIRA_FAULT_FILE=" + input,
                                   "VESMIRA_FAULT_OTHER=" + other},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    EXPECT_TRUE(ReadBytes(input) == row.after) << "in.txt holds " << ReadBytes(input).size() << " bytes";
    fs::remove(other);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// A folder walk's subfolder swapped for a link elsewhere while the run goes
// on: the files listed below it are not reached through the link. One file
// at a time, so that the swap (at the first file's rename) comes before the
// subfolder's file is opened: with few descriptors to spare, a batch of
// commits holds one file.
TEST_F(Crash, FolderSwappedForALinkDuringAWalkIsNotFollowed) {
  for (const char* name : {"tree/sub", "outside"}) fs::create_directories(dir.File(name));
  const std::string text = LetterText(3000);
  for (const char* name : {"tree/a.txt", "tree/sub/b.txt", "outside/b.txt"}) WriteBytes(dir.File(name), text);
  for (const std::string& how : {std::string("-i"), std::string("-n1")}) {
    SCOPED_TRACE(how);
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    rlimit few = descriptors;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const int status = RunProgram(Convert({"-r", "-j", "1", how, dir.File("tree")}),
                                  {Preload(), "VESMIRA_FAULT=folder-at-rename,folder-at-link",
                                   "VESMIRA_FAULT_FILE=" + dir.File("tree/sub"), "VESMIRA_FAULT_OTHER=" + dir.File("outside")},
                                  logs.File("log"));
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    EXPECT_EQ(status, 1) << Log();
    EXPECT_TRUE(ReadBytes(dir.File("outside/b.txt")) == text);
    EXPECT_EQ(fs::directory_iterator(dir.File("outside"))->path().filename(), "b.txt");
    fs::remove(dir.File("tree/sub"));
    fs::rename(dir.File("tree/sub.old"), dir.File("tree/sub"));
  }
}

// The same swap once a walked file is open and its output is being written:
// its backup (-b) and its date (-k) are not made through the link either, so
// nothing outside the tree is made, changed or dated; the run fails.
TEST_F(Crash, BackupAndDateOfAWalkedFileAreNotMadeThroughASwappedFolder) {
  for (const char* name : {"tree/sub", "outside"}) fs::create_directories(dir.File(name));
  const std::string text = LetterText(3000), victim = "outside the tree\n";
  const std::vector<std::vector<std::string>> rows = {
      {"-b", "-i"}, {"-b", "-n1"}, {"-k", "-i"}, {"-k", "-n1"}, {"--letters-only", "-k", "-i"}};
  for (const std::vector<std::string>& options : rows) {
    std::string shown;
    for (const std::string& o : options) shown += o + " ";
    SCOPED_TRACE(shown);
    fs::remove_all(dir.File("outside"));
    fs::create_directory(dir.File("outside"));
    // -n1's output exists on both sides too, so that -b has it to keep.
    WriteBytes(dir.File("tree/sub/b.txt"), text);
    WriteBytes(dir.File("tree/sub/b_out.txt"), "an earlier output\n");
    const struct timespec walked_time[2] = {{1200000000, 0}, {1200000000, 0}}, outside_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("tree/sub/b.txt").c_str(), walked_time, 0), 0);
    for (const char* name : {"outside/b.txt", "outside/b_out.txt"}) {
      WriteBytes(dir.File(name), victim);
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), outside_time, 0), 0);
    }
    std::vector<std::string> tail = {"-r", "-j", "1"};
    tail.insert(tail.end(), options.begin(), options.end());
    tail.push_back(dir.File("tree"));
    const int status = RunProgram(Convert(tail),
                                  {Preload(), "VESMIRA_FAULT=folder-at-write", "VESMIRA_FAULT_FILE=" + dir.File("tree/sub"),
                                   "VESMIRA_FAULT_OTHER=" + dir.File("outside")},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    ASSERT_TRUE(fs::is_symlink(dir.File("tree/sub"))) << "the swap did not happen";
    for (const char* name : {"outside/b.txt", "outside/b_out.txt"}) {
      EXPECT_EQ(ReadBytes(dir.File(name)), victim) << name;
      struct stat st {};
      ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << name << " dated through the link";
    }
    fs::remove(dir.File("tree/sub"));
    fs::rename(dir.File("tree/sub.old"), dir.File("tree/sub"));
    std::set<std::string> outside;
    for (const auto& e : fs::directory_iterator(dir.File("outside"))) outside.insert(e.path().filename().string());
    EXPECT_EQ(outside, (std::set<std::string>{"b.txt", "b_out.txt"}));
  }
}

}  // namespace
}  // namespace vesmira
