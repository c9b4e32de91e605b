/*
 * Checks the platform helpers against the real system: the running program's path and version,
 * available memory against /proc/meminfo, a probe of a file's first bytes that never blocks,
 * absolute-path joining, and handing a target to the desktop opener. The opener tests put their
 * own xdg-open script first on PATH and read back what it recorded, so each test sees exactly the
 * arguments ShellOpen or ShellOpenFile passed and controls the opener's exit status. All but the
 * first two tests are built only where _WIN32 is undefined.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <csignal>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "platform/file_io.h"
#include "tests/support/reference.h"

namespace vesmira::platform {
namespace {

// The returned path must exist and its file name must contain system_test, so it names this
// executable and not some other file or folder.
TEST(ProgramPath, NamesThisTestProgram) {
  const std::string path = ProgramPath();
  EXPECT_TRUE(PathExists(path)) << path;
  EXPECT_NE(ExtractFileName(path).find("system_test"), std::string::npos) << path;
}

TEST(ProgramFileVersion, IsTheBuildsVersion) {
  const FileVersion v = ProgramFileVersion();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.release, 0);
  EXPECT_EQ(v.build, 0);
}

#ifndef _WIN32
// Reads /proc/meminfo as name, number and rest-of-line, and returns the number for key converted
// from kilobytes to bytes: "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216. It returns 0 when
// the key is absent or the file cannot be read.
std::uint64_t MeminfoField(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name, unit;
  std::uint64_t value = 0;
  while (in >> name >> value) {
    std::getline(in, unit);
    if (name == key + ":") return value * 1024u;
  }
  return 0;
}

TEST(AvailablePhysicalMemory, IsTheKernelsSixtyFourBitFigure) {
  const std::uint64_t total = MeminfoField("MemTotal");
  const std::uint64_t available = AvailablePhysicalMemory();
  // A zero total means /proc/meminfo gave nothing, and the checks below would then mean nothing.
  ASSERT_GT(total, 0u);
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
  // Within 10 % of what the kernel reports right now.
  const std::uint64_t now = MeminfoField("MemAvailable");
  // The absolute difference is taken without unsigned wrap-around. The allowance is a tenth of the
  // kernel figure plus 64 MiB (64 << 20 bytes), so with 2 GiB available any answer within about
  // 269 MiB passes.
  EXPECT_LT(available > now ? available - now : now - available, now / 10 + (64u << 20));
}

// The probe reads a regular file's start and nothing else, never waiting.
TEST(ProbeFileStart, ReadsOnlyRegularFiles) {
  test::TempDir dir;
  test::WriteBytes(dir.File("three"), "\xEF\xBB\xBFrest");
  test::WriteBytes(dir.File("short"), "a");
  test::WriteBytes(dir.File("empty"), "");
  std::filesystem::create_directory(dir.File("folder"));
  // A FIFO with no writer: opening it for reading would normally block, so a probe that waited
  // would hang here.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.File("socket");
  // sun_path is a fixed array, so the path plus its NUL must fit; a long temporary folder name
  // could exceed it.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding creates the socket entry in the folder, giving the probe a socket to refuse.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Row {
    std::string path;
    std::int64_t got;
    std::string bytes;
  };
  // Each row gives a path, the expected return and the expected bytes. A regular file yields the
  // count read, capped by the three-byte buffer, so the longer "three" file still gives 3. Every
  // other kind of entry yields -1: a folder, a FIFO, a socket, a character device, a missing name
  // and the empty path.
  const Row rows[] = {
      {dir.File("three"), 3, "\xEF\xBB\xBF"}, {dir.File("short"), 1, "a"},   {dir.File("empty"), 0, ""},
      {dir.File("folder"), -1, ""},            {dir.File("pipe"), -1, ""},     {socket_path, -1, ""},
      {"/dev/zero", -1, ""},                   {dir.File("missing"), -1, ""}, {"", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    // The buffer is zeroed, and only the first got bytes are compared.
    char buffer[3] = {};
    const std::int64_t got = ProbeFileStart(r.path, buffer, sizeof buffer);
    EXPECT_EQ(got, r.got);
    if (got >= 0) {
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), r.bytes);
    }
  }
  ::close(sock);
}

// Absolute names pass through unchanged. Relative names, even ones containing "://", are joined to
// the current folder with a slash.
TEST(AbsolutePath, JoinsTheCurrentFolder) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(AbsolutePath("/a/b"), "/a/b");
  EXPECT_EQ(AbsolutePath("a b.txt"), cwd + "/a b.txt");
  EXPECT_EQ(AbsolutePath("http://x"), cwd + "/http://x");
  EXPECT_TRUE(IsFolder(cwd));
  EXPECT_FALSE(IsFolder(cwd + "/nothing-here"));
  EXPECT_FALSE(IsFolder(""));
}

// A stand-in opener on PATH records its arguments: the target arrives as one
// argument, a file URL, whatever characters the name holds.
class ShellOpenTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string old_path;
  void SetUp() override {
    // When PATH is unset it is saved as empty, and TearDown restores that.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script prints $# and then each argument on its own line into "args" beside itself. It
    // then exits with the number stored in "status", or 0 when that file is absent.
    test::WriteBytes(dir.File("xdg-open"),
                     "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n"
                     "exit \"$(cat \"$(dirname \"$0\")/status\" 2>/dev/null || echo 0)\"\n");
    // owner_all includes execute permission, without which the script could not be run from PATH.
    std::filesystem::permissions(dir.File("xdg-open"), std::filesystem::perms::owner_all);
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
};

TEST_F(ShellOpenTest, PassesTheTargetAsOneArgument) {
  EXPECT_TRUE(ShellOpen("/tmp/a b;$(touch pwned)`x`'\".txt"));
  // The leading 1 proves a single argument, and the space and shell characters arrive
  // percent-encoded in a file URL. No "pwned" file appears, so the name was never run through a
  // shell.
  EXPECT_EQ(test::ReadBytes(dir.File("args")),
            "1\nfile:///tmp/a%20b%3B%24%28touch%20pwned%29%60x%60%27%22.txt\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  EXPECT_TRUE(ShellOpen("-rf"));  // a relative name that looks like an option
  const std::string args = test::ReadBytes(dir.File("args"));
  // rfind with position 0 is a starts-with check: the option-like name arrives only as the tail of
  // an absolute file URL.
  EXPECT_EQ(args.rfind("1\nfile:///", 0), 0u) << args;
  EXPECT_NE(args.find("/-rf\n"), std::string::npos) << args;

  // ShellOpen passes a web address through unchanged; ShellOpenFile below does not.
  EXPECT_TRUE(ShellOpen("https://vesmira.lt"));
  EXPECT_EQ(test::ReadBytes(dir.File("args")), "1\nhttps://vesmira.lt\n");
}

TEST_F(ShellOpenTest, AFileIsAlwaysAFileUrl) {
  // A relative output name that looks like a web address is still a file here.
  const std::string cwd = std::filesystem::current_path().string();
  for (const std::string name : {"http://example.com/x.txt", "https://vesmira.lt", "mailto:a@b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ShellOpenFile(name));
    const std::string args = test::ReadBytes(dir.File("args"));
    EXPECT_EQ(args.rfind("1\nfile:///", 0), 0u) << args;
    EXPECT_EQ(args.find("1\nfile://" + cwd + "/"), 0u) << args;
    EXPECT_EQ(args.find("://", 8), std::string::npos) << args;  // the colons are escaped
  }
  EXPECT_TRUE(ShellOpenFile("/tmp/ą b.txt"));
  // Letters beyond ASCII are percent-encoded byte by byte in UTF-8.
  EXPECT_EQ(test::ReadBytes(dir.File("args")), "1\nfile:///tmp/%C4%85%20b.txt\n");
  EXPECT_FALSE(ShellOpenFile(""));
}

// The opener of a generic desktop runs the program in the foreground: the
// call returns while it still runs.
TEST_F(ShellOpenTest, DoesNotWaitForTheOpenedProgram) {
  // The pid is written to pid.tmp and then renamed, so the poll never reads a half-written number.
  // exec keeps that pid for sleep.
  test::WriteBytes(dir.File("xdg-open"),
                   "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid.tmp\"\n"
                   "mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\nexec sleep 120\n");
  EXPECT_TRUE(ShellOpenFile("/tmp/x.txt"));
  std::string pid_text;
  // The poll runs at most 1000 times with 10 ms pauses, about 10 seconds.
  for (int i = 0; i < 1000 && pid_text.empty(); ++i) {
    if (std::filesystem::exists(dir.File("pid"))) pid_text = test::ReadBytes(dir.File("pid"));
    if (pid_text.empty()) ::usleep(10000);
  }
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  // Signal 0 only checks that the process exists, so success means the opener still runs after
  // ShellOpenFile returned.
  EXPECT_EQ(::kill(pid, 0), 0) << "the opener has already ended";
  // Its own session: closing this program's terminal leaves it running.
  EXPECT_EQ(::getsid(pid), pid);
  ::kill(pid, SIGTERM);
}

TEST_F(ShellOpenTest, ReportsTheOpenersFailure) {
  // The script now exits with 4, and that nonzero status must turn into false.
  test::WriteBytes(dir.File("status"), "4");
  EXPECT_FALSE(ShellOpen("/tmp/x.txt"));
  EXPECT_FALSE(ShellOpen(""));
  EXPECT_FALSE(ShellOpenFile("/tmp/x.txt"));
  ::setenv("PATH", dir.File("nothing-here").c_str(), 1);
  // With PATH naming only a missing folder no opener can be found, and both calls must report
  // false.
  EXPECT_FALSE(ShellOpen("/tmp/x.txt"));
  EXPECT_FALSE(ShellOpenFile("/tmp/x.txt"));
}
#endif

}  // namespace
}  // namespace vesmira::platform
