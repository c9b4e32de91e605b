// Real faults against the file converter: a file-size limit swept over many
// sizes, a small full tmpfs, a read-only mount, folders and files without the
// rights, the full device. After each the target is what it was, byte for
// byte, and no temporary file is left.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "conversion/letters/convert_file.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// Status codes a child reports back.
int StatusCode(ConvertStatus s) {
  // Each status gets its own exit code from 10 up, apart from the 97 to 99 that test bodies return
  // when their own setup fails, so a mismatch shows which path was taken; a status outside the
  // switch maps to 13.
  switch (s) {
    case ConvertStatus::kOk: return 10;
    case ConvertStatus::kInputError: return 11;
    case ConvertStatus::kOutputError: return 12;
    case ConvertStatus::kUnicodeInput: return 14;
  }
  return 13;
}

// Runs `work` in a child process and returns its exit code; -1 when the
// child did not exit normally (a signal such as SIGXFSZ killed it).
int InChild(const std::function<int()>& work) {
  // Buffered output is flushed before the fork so the child does not write the parent's pending
  // text a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // The child leaves through _exit with work's result, so it runs no atexit handlers and flushes
  // no inherited streams.
  if (pid == 0) ::_exit(work());
  int status = 0;
  // -2 marks a fork or wait that failed, kept apart from the -1 of a child ended by a signal.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the soft limit changes; the hard limit read back by getrlimit is kept.
void LimitFileSize(rlim_t bytes) {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool DropPrivileges() {
  if (::geteuid() != 0) return true;
  // The group is changed before the user, because once the user is no longer root the process may
  // not change its group.
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

std::string LetterText(std::size_t size) {
  std::string s;
  // The line is repeated until the text reaches the size, then cut, so the last copy may end
  // mid-line or between the CR and the LF.
  const std::string line = "Labas, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE \xC0\xC8\xD0\r\n";
  while (s.size() < size) s += line;
  s.resize(size);
  return s;
}

TEST(FaultInjection, FileSizeLimitAtEveryStageLeavesTheTargetAsItWas) {
  TempDir dir;
  // Two full blocks and 1000 bytes more, so the output crosses block boundaries.
  const std::string text = LetterText(2 * kConvertBlockSize + 1000);
  for (const int to : {1, 6}) {
    const auto expected = test::ReferenceConvert(text, 4, to);
    const rlim_t out_size = expected.bytes.size();
    // The fixed limits cover an empty file, the first few bytes, both sides of each block boundary
    // and one byte short of the whole output.
    std::vector<rlim_t> limits = {0, 1, 2, 3, 4, 5, 4096, kConvertBlockSize - 1, kConvertBlockSize,
                                  kConvertBlockSize + 1, kConvertBlockSize + 3, 2 * kConvertBlockSize,
                                  2 * kConvertBlockSize + 3, out_size - 1};
    // About 17 more limits spread evenly from 7 up to the output's size.
    for (rlim_t l = 7; l < out_size; l += out_size / 17) limits.push_back(l);
    for (const bool in_place : {false, true}) {
      for (const rlim_t limit : limits) {
        SCOPED_TRACE("to " + std::to_string(to) + (in_place ? " in place" : "") + ", limit " +
                     std::to_string(limit));
        // Both files are written afresh for every case, so a failed run can be checked against
        // known content.
        WriteBytes(dir.File("in"), text);
        WriteBytes(dir.File("out"), "old content");
        // In place, the input is its own target, so it must survive the failure unchanged.
        const std::string target = in_place ? dir.File("in") : dir.File("out");
        const int code = InChild([&] {
          LimitFileSize(limit);
          return StatusCode(ConvertFile(dir.File("in"), target, {4, to, true}).status);
        });
        // Every limit is below the output's size, so each run must end with an output error and
        // not a crash or a partial success.
        EXPECT_EQ(code, StatusCode(ConvertStatus::kOutputError));
        EXPECT_TRUE(ReadBytes(dir.File("in")) == text);
        EXPECT_EQ(ReadBytes(dir.File("out")), "old content");
        // Only the two files may remain: no temporary file is left behind.
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"in", "out"}));
      }
      // At exactly the output's size the run goes through.
      WriteBytes(dir.File("in"), text);
      const std::string target = in_place ? dir.File("in") : dir.File("out");
      const int code = InChild([&] {
        // The limit is the larger of the output's and the input's sizes, so neither reading the
        // input nor writing the output is cut short.
        LimitFileSize(std::max<rlim_t>(out_size, text.size()));
        return StatusCode(ConvertFile(dir.File("in"), target, {4, to, true}).status);
      });
      EXPECT_EQ(code, StatusCode(ConvertStatus::kOk));
      // In place, target is the input; otherwise it is "out", which still holds "old content"
      // before this run.
      EXPECT_TRUE(ReadBytes(target) == expected.bytes);
    }
  }
}

class SmallTmpfs : public ::testing::Test {
 protected:
  TempDir dir;
  std::string mount_point;
  bool mounted = false;
  void SetUp() override {
    mount_point = dir.File("mnt");
    fs::create_directory(mount_point);
    // 512 KiB is small enough for the full-disk case; mode 0777 lets any user write there.
    // Mounting needs privileges, so the test is skipped without them.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0777") != 0) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    }
    // TearDown unmounts only what SetUp mounted, so a skipped test touches nothing.
    mounted = true;
  }
  void TearDown() override {
    // MNT_DETACH unmounts even while something still holds the mount open.
    if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(mount_point)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(SmallTmpfs, FullDiskInPlaceLeavesTheInputByteForByte) {
  const std::string in = mount_point + "/in.txt", out = mount_point + "/out.txt";
  const std::string text = LetterText(200 * 1024);  // its UTF-8 form does not fit beside it
  WriteBytes(in, text);
  WriteBytes(out, "old");
  // The same failure is checked with the input itself as target and with a separate existing file.
  for (const std::string& target : {in, out}) {
    const ConvertResult r = ConvertFile(in, target, {4, 6, true});
    EXPECT_EQ(r.status, ConvertStatus::kOutputError) << target;
    // The reason must carry the system's "No space" message, so the failure is known to come from
    // the full disk.
    EXPECT_NE(r.reason.find("No space"), std::string::npos) << r.reason;
    EXPECT_TRUE(ReadBytes(in) == text);
    EXPECT_EQ(ReadBytes(out), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"in.txt", "out.txt"}));
  }
  // The 8-bit form fits, and replaces the input.
  const ConvertResult r = ConvertFile(in, in, {4, 1, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
  EXPECT_TRUE(ReadBytes(in) == test::ReferenceConvert(text, 4, 1).bytes);
}

TEST_F(SmallTmpfs, ReadOnlyMountRefusesTheOutput) {
  // The input lies outside the mount, so only writing is refused.
  const std::string in = dir.File("in.txt"), out = mount_point + "/out.txt";
  WriteBytes(in, LetterText(1000));
  WriteBytes(out, "old");
  // The mount becomes read-only only after "out" was written into it.
  ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  for (const int to : {1, 6}) {
    // An existing target and a new one are both refused.
    for (const std::string& target : {out, mount_point + "/new.txt"}) {
      const ConvertResult r = ConvertFile(in, target, {4, to, true});
      EXPECT_EQ(r.status, ConvertStatus::kOutputError) << target;
    }
  }
  EXPECT_EQ(ReadBytes(out), "old");
  // The refused new.txt must not exist.
  EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
}

// Without root's rights: a read-only folder, a read-only file and an
// unreadable input.
TEST(FaultInjection, MissingRightsChangeNothing) {
  TempDir dir;
  // The folder is opened to everyone so the child, after giving up root, can still reach the files
  // in it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  fs::create_directory(dir.File("ro"));
  WriteBytes(dir.File("ro/target"), "old");
  WriteBytes(dir.File("in"), LetterText(5000));
  WriteBytes(dir.File("readonly-file"), "old");
  WriteBytes(dir.File("secret"), "\xE0");
  // The target is writable itself, so its failure comes only from the 0555 folder around it.
  ASSERT_EQ(::chmod(dir.File("ro/target").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.File("in").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.File("readonly-file").c_str(), 0444), 0);
  // Mode 0000 makes the input unreadable once the child runs without root.
  ASSERT_EQ(::chmod(dir.File("secret").c_str(), 0000), 0);
  struct Case {
    std::string input, output;
    ConvertStatus expected;
  } cases[] = {
      {dir.File("in"), dir.File("ro/target"), ConvertStatus::kOutputError},
      {dir.File("in"), dir.File("ro/new"), ConvertStatus::kOutputError},
      {dir.File("in"), dir.File("readonly-file"), ConvertStatus::kOutputError},
      {dir.File("secret"), dir.File("out"), ConvertStatus::kInputError},
  };
  for (const auto& c : cases) {
    for (const int to : {1, 6}) {
      const int code = InChild([&] {
        // 99 stands apart from every status code when the rights cannot be dropped.
        if (!DropPrivileges()) return 99;
        return StatusCode(ConvertFile(c.input, c.output, {4, to, true}).status);
      });
      EXPECT_EQ(code, StatusCode(c.expected)) << c.input << " -> " << c.output;
    }
  }
  EXPECT_EQ(ReadBytes(dir.File("ro/target")), "old");
  EXPECT_EQ(ReadBytes(dir.File("readonly-file")), "old");
  // No "out" appears from the unreadable input's case.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"ro", "in", "readonly-file", "secret"}));
  std::set<std::string> ro;
  for (const auto& e : fs::directory_iterator(dir.File("ro"))) ro.insert(e.path().filename().string());
  EXPECT_EQ(ro, (std::set<std::string>{"target"}));
}

TEST(FaultInjection, FullDeviceThroughALinkKeepsTheLink) {
  TempDir dir;
  WriteBytes(dir.File("in"), LetterText(3 * kConvertBlockSize));
  // Writes to /dev/full fail with ENOSPC, whether the path names the device or a link to it.
  fs::create_symlink("/dev/full", dir.File("link"));
  for (const int to : {1, 6}) {
    for (const std::string& target : {std::string("/dev/full"), dir.File("link")}) {
      const ConvertResult r = ConvertFile(dir.File("in"), target, {4, to, true});
      EXPECT_EQ(r.status, ConvertStatus::kOutputError) << target;
      EXPECT_NE(r.reason.find("No space"), std::string::npos) << r.reason;
    }
  }
  // The link must still be a link, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in", "link"}));
}

// Once a write has failed, reading stops: an endless input (a device with no
// size) meets a full device and the run ends with the write's failure. The
// child is given a minute; reading on would never end.
TEST(FaultInjection, FailedWriteStopsAnEndlessRead) {
  struct Case {
    const char* input;
    int to;
  } cases[] = {{"/dev/zero", 1}, {"/dev/urandom", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const int code = InChild([&] {
      ::alarm(60);
      platform::InputFile in;
      std::string reason;
      if (!in.Open(c.input, &reason)) return 98;
      platform::SafeWriter out;
      if (!out.Open("/dev/full", &reason)) return 99;
      const ConvertResult r = ConvertStream(in, -1, out, {4, c.to, false});
      // 97 marks a run that failed for a reason other than the full device.
      if (r.reason.find("No space") == std::string::npos) return 97;
      return StatusCode(r.status);
    });
    EXPECT_EQ(code, StatusCode(ConvertStatus::kOutputError));
  }
}

// Beyond 2 GiB the offsets and the count stay exact; a sparse input costs no
// disk and the output goes to the null device.
TEST(FaultInjection, InputBeyondTwoGibibytesConvertsWhole) {
  TempDir dir;
  // 2 GiB plus 5, that is 2147483653 bytes: the offsets pass what a signed 32-bit number can hold.
  const std::uintmax_t hole = (std::uintmax_t{2} << 30) + 5;
  WriteBytes(dir.File("big"), "\xE0\xE8");
  std::error_code ec;
  // Resizing fills with zeros after the two letters; where the file system cannot do that the test
  // is skipped.
  fs::resize_file(dir.File("big"), hole, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  {
    std::ofstream tail(dir.File("big"), std::ios::binary | std::ios::app);
    // Three letters are appended after the hole, so the file ends at 2147483656 bytes.
    tail << "\xE6\xEB\xE1";
  }
  const ConvertResult r = ConvertFile(dir.File("big"), "/dev/null", {4, 1, true});
  ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
  // 5 letters: two at the start and three past the hole; the zero bytes count as none.
  EXPECT_EQ(r.letters, 5u);
}

}  // namespace
}  // namespace vesmira
