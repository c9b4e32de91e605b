// System calls that fail under the converter: flushes, reads, and hard
// links where the file system has none. Each failure is reported and leaves
// the target as it was.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/file_io.h"
#include "tests/fault/crash_support.h"

namespace vesmira {
namespace {

using namespace crash;

// A flush that fails before the rename leaves the target as it was; one that
// fails on the folder after it is reported, not passed over.
TEST_F(Crash, FailedFlushesAreFailures) {
  const std::string text = LetterText(3000);
  struct Case {
    const char* fault;
    bool replaced;  // the new content is in place, the folder flush failed
  } cases[] = {{"fsync-file", false}, {"fsync-folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteBytes(dir.File("in.txt"), text);
    WriteBytes(logs.File("log"), "");
    EXPECT_EQ(RunProgram(Convert({"-i", dir.File("in.txt")}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                  logs.File("log")),
              1);
    EXPECT_NE(Log().find("Input/output error"), std::string::npos) << Log();
    if (c.replaced) {
      EXPECT_NE(ReadBytes(dir.File("in.txt")), text);
      EXPECT_NE(Log().find("folder"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(ReadBytes(dir.File("in.txt")), text);
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// A failed shared flush fails every file of the batch that it covered: each
// stays as it was and is reported; one that fails on the folders after the
// replacements is reported for each file, not passed over.
TEST_F(Crash, FailedFlushesInABatchAreFailures) {
  struct Case {
    const char* fault;
    bool replaced;
  } cases[] = {{"fsync-file", false}, {"fsync-folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir.File("tree"));
    fs::create_directories(dir.File("tree/a"));
    fs::create_directories(dir.File("tree/b"));
    const std::vector<std::string> files = {"tree/a/1.txt", "tree/a/2.txt", "tree/b/3.txt", "tree/b/4.txt"};
    for (const auto& f : files) WriteBytes(dir.File(f), LetterText(1000));
    WriteBytes(logs.File("log"), "");
    EXPECT_EQ(RunProgram(Convert({"-r", "-i", dir.File("tree")}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                         logs.File("log")),
              1);
    for (const auto& f : files) {
      EXPECT_EQ(ReadBytes(dir.File(f)) != LetterText(1000), c.replaced) << f;
      EXPECT_NE(Log().find(f.substr(5) + "': "), std::string::npos) << Log();
    }
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = Log().find("Input/output error", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(errors, files.size()) << Log();
    if (c.replaced) {
      EXPECT_NE(Log().find("folder"), std::string::npos) << Log();
    }
    EXPECT_EQ(test::NamesIn(dir.File("tree/a")), (std::set<std::string>{"1.txt", "2.txt"}));
    EXPECT_EQ(test::NamesIn(dir.File("tree/b")), (std::set<std::string>{"3.txt", "4.txt"}));
  }
}

// An input cut short while it is read is an input error in both
// conversions: nothing is written, and the run fails.
TEST_F(Crash, InputThatShrinksWhileReadWritesNothing) {
  const std::string input = dir.File("in.txt"), output = dir.File("out.txt");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--letters-only"}}) {
    SCOPED_TRACE(mode.empty() ? "full" : mode[0]);
    WriteBytes(input, LetterText(5u << 20));
    std::vector<std::string> tail = mode;
    for (const std::string& a : {std::string("-o"), output, input}) tail.push_back(a);
    const int status = RunProgram(Convert(tail), {Preload(), "VESMIRA_FAULT=shrink-at-read", "VESMIRA_FAULT_FILE=" + input},
                                  logs.File("log"));
    EXPECT_EQ(status, 1) << Log();
    EXPECT_LT(fs::file_size(input), 5u << 20);  // the fault did cut it
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// Standard input without -f is read for detection first (64 MiB), then
// converted: a read error after that is a failure like any other.
TEST_F(Crash, StandardInputReadErrorPastTheDetectionBufferIsAFailure) {
  const std::string input = dir.File("in.txt"), output = dir.File("out.txt");
  WriteBytes(input, LetterText(100u << 20));
  const std::vector<std::string> args = {VESMIRA_CONVERT, "-q", "-t", "utf-8", "-o", output};
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=stdin-eio-at-70m"}, logs.File("log"), input), 1) << Log();
  EXPECT_NE(Log().find("Input/output error"), std::string::npos) << Log();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
}

// Where the file system has neither unnamed files nor hard links, -b keeps a
// complete copy all the same, in both conversions.
TEST_F(Crash, BackupWithoutHardLinksIsACompleteCopy) {
  const std::string input = dir.File("in.txt"), text = LetterText(3000);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--letters-only"}}) {
    SCOPED_TRACE(mode.empty() ? "full" : mode[0]);
    WriteBytes(input, text);
    fs::remove(input + "~");
    std::vector<std::string> tail = mode;
    for (const char* a : {"-b", "-i"}) tail.push_back(a);
    tail.push_back(input);
    EXPECT_EQ(RunProgram(Convert(tail), {Preload(), "VESMIRA_FAULT=no-links,no-tmpfile"}, logs.File("log")), 0) << Log();
    EXPECT_TRUE(ReadBytes(input + "~") == text);
    EXPECT_NE(ReadBytes(input).substr(0, 20), text.substr(0, 20));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "in.txt~"}));
  }
}

// Run by the next test in a copy of this program whose flushes fail: writes
// a new file with or without SetSync, exit 0 when the commit succeeded.
TEST(SyncVictim, WritesANewFile) {
  const char* target = std::getenv("VESMIRA_SYNC_TARGET");
  if (target == nullptr) GTEST_SKIP() << "run by Crash.SyncFlushesNewFilesAndAFailedFlushLeavesNothing";
  platform::SafeWriter w;
  w.SetSync(std::getenv("VESMIRA_SYNC_ON") != nullptr);
  std::string reason;
  const bool ok = w.Open(target, &reason) && w.Write("new", 3, &reason) && w.Commit(&reason);
  std::fflush(nullptr);
  ::_exit(ok ? 0 : 1);
}

// A new file is flushed only when asked (the flush is seen failing then),
// and a failed flush leaves no file and no temporary behind.
TEST_F(Crash, SyncFlushesNewFilesAndAFailedFlushLeavesNothing) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string program(self, static_cast<std::size_t>(n));
  const std::string target = "VESMIRA_SYNC_TARGET=" + dir.File("new.txt");
  const std::vector<std::string> args = {program, "--gtest_filter=SyncVictim.*"};
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file", target}, logs.File("log")), 0) << Log();
  EXPECT_EQ(ReadBytes(dir.File("new.txt")), "new");
  fs::remove(dir.File("new.txt"));
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file", target, "VESMIRA_SYNC_ON=1"}, logs.File("log")),
            1)
      << Log();
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(RunProgram(args, {Preload(), "VESMIRA_FAULT=fsync-file,no-tmpfile", target, "VESMIRA_SYNC_ON=1"},
                       logs.File("log")),
            1)
      << Log();
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace vesmira
