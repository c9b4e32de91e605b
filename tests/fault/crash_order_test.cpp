// The order of flushes and renames seen from outside, in a system-call
// trace: the new content reaches the disk before it takes the old one's name.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "tests/fault/crash_support.h"

namespace vesmira {
namespace {

using namespace crash;

struct Call {
  std::string name;
  std::string args;
  long result;
};

// In the order they ended; a call that another thread's interrupted in the
// trace is joined again.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  static const std::regex pattern(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex unfinished(R"(^(\d+)\s+(.*) <unfinished \.\.\.>$)");
  static const std::regex resumed(R"(^(\d+)\s+<\.\.\. \w+ resumed>(.*)$)");
  std::map<std::string, std::string> started;  // thread, the call's beginning
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, unfinished)) {
      started[m[1]] = m[2];
      continue;
    }
    if (std::regex_match(line, m, resumed)) line = started[m[1]] + std::string(m[2]);
    if (std::regex_search(line, m, pattern)) calls.push_back({m[1], m[2], std::stol(m[3])});
  }
  return calls;
}

// Seen from outside: the new content is flushed before it takes the old
// one's name, and the folder after.
TEST_F(Crash, FlushComesBeforeTheRenameAndTheFolderFlushAfter) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteBytes(dir.File("in.txt"), LetterText(5000));
  const std::string trace = logs.File("trace");
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,rename,renameat,renameat2,linkat"};
  for (const auto& a : Convert({"-i", dir.File("in.txt")})) args.push_back(a);
  const int traced = RunProgram(args, {}, logs.File("log"));
  if (traced != 0 && Log().find("PTRACE") != std::string::npos) GTEST_SKIP() << "no ptrace here: " << Log();
  ASSERT_EQ(traced, 0) << Log();
  const std::vector<Call> calls = ReadTrace(trace);
  int flush = -1, link = -1, rename = -1, folder_flush = -1;
  std::string flushed_fd;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const Call& c = calls[i];
    ASSERT_EQ(c.result, 0) << c.name << "(" << c.args << ")";
    if (c.name == "fsync" || c.name == "fdatasync") {
      if (flush < 0) {
        flush = i;
        flushed_fd = c.args;
      } else {
        folder_flush = i;
      }
    } else if (c.name == "linkat") {
      link = i;
      // The unnamed file that was flushed is the one given a name.
      EXPECT_NE(c.args.find("/proc/self/fd/" + flushed_fd + "\""), std::string::npos) << c.args;
    } else if (c.name.rfind("rename", 0) == 0) {
      rename = i;
      EXPECT_NE(c.args.find("\"in.txt\""), std::string::npos) << c.args;
    }
  }
  ASSERT_GE(flush, 0);
  ASSERT_GE(rename, 0);
  EXPECT_LT(flush, rename);
  if (link >= 0) {
    EXPECT_LT(flush, link);
    EXPECT_LT(link, rename);
  }
  EXPECT_GT(folder_flush, rename);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
}

// Seen from outside, many files in place share their flushes: a few for
// the whole batch instead of two a file, every new file flushed before the
// first replacement, and the folders after the last.
TEST_F(Crash, ABatchSharesItsFlushes) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  constexpr int kFiles = 40;
  for (int k = 0; k < kFiles; ++k) {
    fs::create_directories(dir.File("tree/d" + std::to_string(k % 2)));
    WriteBytes(dir.File("tree/d" + std::to_string(k % 2) + "/f" + std::to_string(k) + ".txt"), LetterText(300 + k));
  }
  const std::string trace = logs.File("trace");
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2"};
  for (const auto& a : Convert({"-r", "-i", dir.File("tree")})) args.push_back(a);
  const int traced = RunProgram(args, {}, logs.File("log"));
  if (traced != 0 && Log().find("PTRACE") != std::string::npos) GTEST_SKIP() << "no ptrace here: " << Log();
  ASSERT_EQ(traced, 0) << Log();
  int flushes = 0, renames = 0, first_rename = -1, last_rename = -1, first_flush = -1, last_flush = -1;
  const std::vector<Call> calls = ReadTrace(trace);
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const Call& c = calls[i];
    ASSERT_EQ(c.result, 0) << c.name << "(" << c.args << ")";
    if (c.name.rfind("rename", 0) == 0) {
      ++renames;
      if (first_rename < 0) first_rename = i;
      last_rename = i;
    } else {
      ++flushes;
      if (first_flush < 0) first_flush = i;
      last_flush = i;
    }
  }
  EXPECT_EQ(renames, kFiles);
  EXPECT_LE(flushes, 4);
  EXPECT_LT(first_flush, first_rename);
  EXPECT_GT(last_flush, last_rename);
  for (int k = 0; k < kFiles; ++k) {
    EXPECT_NE(ReadBytes(dir.File("tree/d" + std::to_string(k % 2) + "/f" + std::to_string(k) + ".txt")),
              LetterText(300 + k));
  }
}

}  // namespace
}  // namespace vesmira
