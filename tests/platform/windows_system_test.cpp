// Program path, version resource, memory and shell open on Windows.
#include "platform/system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/file_io.h"
#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira::platform {
namespace {

using test::TempDir;

// Reads the running module's path straight from GetModuleFileNameW, apart from ProgramPath. The
// call returns the number of characters copied without the closing null, so the string holds
// exactly the path.
std::wstring OwnPath() {
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, n);
}

TEST(WinSystem, ProgramPathIsThisProgram) {
  const std::string path = ProgramPath();
  EXPECT_EQ(path, win::ToUtf8(OwnPath()));
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(ExtractFileName(path), "windows_system_test.exe");
}

TEST(WinSystem, ProgramFileVersionComesFromTheEmbeddedResource) {
  // This program embeds the windowed program's version resource.
  const FileVersion v = ProgramFileVersion();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.release, 0);
  EXPECT_EQ(v.build, 0);
}

// Runs a copy of this program from a folder with Lithuanian letters and
// spaces; the copy prints what it reads from its own resource.
std::string VersionSeenByCopyIn(const std::wstring& folder, const std::wstring& exe_name,
                                DWORD* exit_code) {
  // CopyFileW with FALSE overwrites a copy that is already there. Each failing step returns a
  // short text instead of the version line, so the test's equality check shows which step broke.
  const std::wstring copy = folder + L"\\" + exe_name;
  if (!CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE)) return "copy failed";
  const std::wstring output = folder + L"\\out.txt";
  // The handle is inheritable and CreateProcessW is told to inherit handles, so the child's
  // standard output and error both land in out.txt.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // CREATE_ALWAYS empties out.txt, which both runs of the loop below share, so the second run
  // never reads the first one's line.
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "output failed";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  // The copy's path is quoted because the folder and one of the names contain spaces. The command
  // goes in through data() because CreateProcessW takes a writable command line.
  std::wstring command = L"\"" + copy + L"\" --print-own-version";
  const BOOL started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.c_str(), &si, &pi);
  // The parent's handle is closed as soon as the child has started. The child keeps its own
  // inherited handle, so the file is complete once the child ends.
  CloseHandle(out);
  if (!started) return "start failed";
  // Waits at most a minute. If the child is still running then, GetExitCodeProcess reports
  // STILL_ACTIVE and the exit-code check fails.
  WaitForSingleObject(pi.hProcess, 60000);
  GetExitCodeProcess(pi.hProcess, exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string text;
  // Trailing line ends are dropped after reading, so "\n" and "\r\n" endings compare alike with
  // the expected text.
  test::ReadBytes(output, &text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(WinSystem, ProgramFileVersionAndPathWorkFromALithuanianFolder) {
  TempDir folder("Programos ąčęėįšųūž aplankas");
  // One name is plain and one holds non-ASCII letters and spaces, so the path handling is checked
  // in the executable's own name as well as in its folder.
  for (const std::wstring name : {L"vesmira.exe", L"Vesmira ūkis ž.exe"}) {
    SCOPED_TRACE(win::ToUtf8(name));
    // Starting at 99 keeps a code that was never written from passing as 0. The expected text
    // follows main's format: the version, a space, then the copy's full path.
    DWORD exit_code = 99;
    const std::string seen = VersionSeenByCopyIn(folder.path().wstring(), name, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(seen, "1.0.0.0 " + folder.File(name));
  }
}

TEST(WinSystem, AvailablePhysicalMemoryIsTheFull64BitFigure) {
  static_assert(std::is_same_v<decltype(AvailablePhysicalMemory()), std::uint64_t>);
  const std::uint64_t ours = AvailablePhysicalMemory();
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  const std::uint64_t system = status.ullAvailPhys;
  ASSERT_GT(ours, 0u);
  // Free memory moves between the two readings; a figure cut to 32 bits would
  // be off by a multiple of 4 GiB, far beyond this tolerance.
  const std::uint64_t tolerance = system / 8 + (64u << 20);
  // With 8 GiB free, the tolerance is 1 GiB + 64 MiB = 1088 MiB either way.
  EXPECT_LE(ours, system + tolerance);
  EXPECT_GE(ours + tolerance, system);
  // Above 5 GiB free, the figure must also pass 4 GiB, which a 32-bit value can never do.
  if (system > (std::uint64_t{5} << 30)) {
    EXPECT_GT(ours, std::uint64_t{4} << 30);
  }
}

// Each call must return false. The empty Names() afterwards shows that no call left a file in the
// folder.
TEST(WinSystem, ShellOpenReportsFailureForAMissingFile) {
  TempDir folder{test::kLithuanianStem};
  EXPECT_FALSE(ShellOpen(folder.File(L"nėra tokio failo.txt")));
  EXPECT_FALSE(ShellOpen(""));
  EXPECT_FALSE(ShellOpen(std::string("bad\xC4 name.txt")));
  EXPECT_TRUE(folder.Names().empty());
}

TEST(WinSystem, ShellOpenFileReportsFailureForAMissingFile) {
  TempDir folder{test::kLithuanianStem};
  EXPECT_FALSE(ShellOpenFile(folder.File(L"n\u0117ra tokio failo.txt")));
  EXPECT_FALSE(ShellOpenFile(""));
  EXPECT_TRUE(folder.Names().empty());
}

// Only a file on a disk is read: a pipe or a device could keep the reader waiting.
TEST(WinSystem, ProbeFileStartReadsOnlyFilesOnADisk) {
  TempDir folder{test::kLithuanianStem};
  const std::wstring file = folder.Wide(L"\u017Eym\u0117tas.txt");
  // CREATE_NEW fails on an existing file, so this is a fresh file in the new folder. It gets four
  // bytes, while the probe buffer below holds three.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "\xEF\xBB\xBFx", 4, &written, nullptr));
  CloseHandle(h);
  // The process id in the name keeps test runs going on at the same time from sharing a pipe. No
  // client ever connects to it.
  const std::wstring pipe_name = L"\\\\.\\pipe\\vesmira-probe-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  struct Row {
    std::string path;
    std::int64_t got;
  };
  // The disk file yields 3, the buffer's size, even though it holds four bytes. The folder, the
  // pipe, the NUL and CON devices and a missing file each yield -1.
  const Row rows[] = {
      {win::ToUtf8(file), 3}, {folder.str(), -1}, {win::ToUtf8(pipe_name), -1},
      {"NUL", -1},            {"CON", -1},         {folder.File(L"missing.txt"), -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    char buffer[3] = {};
    EXPECT_EQ(ProbeFileStart(r.path, buffer, sizeof buffer), r.got);
    if (r.got == 3) {
      EXPECT_EQ(std::string(buffer, 3), "\xEF\xBB\xBF");
    }
  }
  CloseHandle(pipe);
  EXPECT_TRUE(IsFolder(folder.str()));
  EXPECT_FALSE(IsFolder(win::ToUtf8(file)));
}

TEST(WinSystem, PathPartsUseWindowsSeparators) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ini;
  };
  // The cases cover a folder with a space and non-ASCII letters, a dot in a folder name that must
  // not be taken for an extension ("C:\\a.b\\prog" gains ".ini"), a drive-relative path whose
  // folder is just "C:", and a root folder that keeps its backslash.
  const Case cases[] = {
      {"D:\\Tools\\Vesmira.exe", "D:\\Tools", "Vesmira.exe", "D:\\Tools\\Vesmira.ini"},
      {"C:\\Program Files\\Vesmira ąč\\vesmira.exe", "C:\\Program Files\\Vesmira ąč", "vesmira.exe",
       "C:\\Program Files\\Vesmira ąč\\vesmira.ini"},
      {"C:\\a.b\\prog", "C:\\a.b", "prog", "C:\\a.b\\prog.ini"},
      {"C:prog.exe", "C:", "prog.exe", "C:prog.ini"},
      {"C:\\x.exe", "C:\\", "x.exe", "C:\\x.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileDir(c.path), c.dir);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ChangeFileExt(c.path, ".ini"), c.ini);
  }
}

}  // namespace
}  // namespace vesmira::platform

int main(int argc, char** argv) {
  // With exactly this one argument, the program prints its version and path and exits 0 before
  // Google Test starts. The copies launched by VersionSeenByCopyIn run in this mode.
  if (argc == 2 && std::strcmp(argv[1], "--print-own-version") == 0) {
    const vesmira::platform::FileVersion v = vesmira::platform::ProgramFileVersion();
    std::printf("%u.%u.%u.%u %s\n", v.major, v.minor, v.release, v.build,
                vesmira::platform::ProgramPath().c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
