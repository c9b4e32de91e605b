// vesmira-convert.exe as a user runs it: Lithuanian file names and spaces on
// the command line, in-place conversion, devices, failures, its version.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/messages.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The program under test; a path of the build machine under Wine.
std::wstring ConverterPath() {
  // The build path is first widened as is; on Windows proper it needs no change and is returned
  // untouched.
  std::wstring path;
  platform::win::ToWide(VESMIRA_CONVERT_EXE, &path);
  // A leading slash marks a Unix-style path, which CreateProcessW cannot start, so only then is a
  // DOS name sought.
  if (!path.empty() && path[0] == L'/') {
    using ToDos = wchar_t*(CDECL*)(const char*);
    // The function is looked up at run time, so the test still loads where kernel32 lacks it; a
    // null pointer or a null result leaves the Unix path in place.
    auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (to_dos) {
      wchar_t* dos = to_dos(VESMIRA_CONVERT_EXE);
      if (dos) {
        path = dos;
        // The DOS name is copied into path before its buffer is returned to the process heap.
        HeapFree(GetProcessHeap(), 0, dos);
      }
    }
  }
  return path;
}

// exit_code starts at 999 so a run whose process never starts fails every exit-code check; out and
// err hold the captured standard output and error bytes.
struct ProcessRun {
  DWORD exit_code = 999;
  std::string out, err;
};

// Runs the converter with folder as its working directory, so relative names resolve there, and
// captures both output streams through files that are read back and deleted before returning.
ProcessRun RunConverter(const TempDir& folder, const std::vector<std::wstring>& args) {
  ProcessRun run;
  std::wstring command = L"\"" + ConverterPath() + L"\"";
  // Each argument is wrapped in quotes so names containing spaces reach the program as one
  // argument.
  for (const std::wstring& a : args) command += L" \"" + a + L"\"";
  // The inheritable attributes, together with bInheritHandles TRUE below, let the child write into
  // the two capture files.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::wstring out_path = folder.Wide(L"~stdout"), err_path = folder.Wide(L"~stderr");
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = err;
  // Standard input is passed through from the test process.
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const std::wstring exe = ConverterPath();
  if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.path().wstring().c_str(), &si, &pi)) {
    // After 60000 ms the wait gives up; a still-running child then reports STILL_ACTIVE, which
    // fails the exit-code checks.
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // The parent's copies are closed before the files are read back and deleted.
  CloseHandle(out);
  CloseHandle(err);
  ReadBytes(out_path, &run.out);
  ReadBytes(err_path, &run.err);
  // Deleting the capture files keeps them out of the folder_.Names() checks made by the tests.
  DeleteFileW(out_path.c_str());
  DeleteFileW(err_path.c_str());
  return run;
}

// Builds one byte per column from the catalogue's letter codes for the given row, e.g. row
// kWindows1257 with {0, 17} gives two bytes.
std::string Letters(int row, std::initializer_list<int> columns) {
  std::string s;
  for (int c : columns) s += static_cast<char>(LetterCode(row, c));
  return s;
}

// The folder name holds spaces and Lithuanian letters, so even the working directory exercises
// wide-name handling.
class ConverterUnderWindows : public ::testing::Test {
 protected:
  TempDir folder_{"Vesmira keitiklis ąčę ūž"};
};

TEST_F(ConverterUnderWindows, LithuanianNamesWithSpacesConvert) {
  // Ą ž in Windows-1257, around plain text and a line break.
  const std::string input = Letters(kWindows1257, {0}) + Letters(kWindows1257, {17}) + "uolas\r\n";
  WriteBytes(folder_.Wide(L"įvestis ąž.txt"), input);
  const ProcessRun r =
      RunConverter(folder_, {L"-v", L"-f", L"1257", L"-t", L"utf-8", L"-o", L"išvestis ūž.txt", L"įvestis ąž.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  std::string output;
  ASSERT_TRUE(ReadBytes(folder_.Wide(L"išvestis ūž.txt"), &output));
  // Each of the two letters becomes two UTF-8 bytes; the ASCII tail and the CRLF pass through
  // unchanged.
  EXPECT_EQ(output, "\xC4\x84\xC5\xBEuolas\r\n");
  EXPECT_NE(r.err.find("\"įvestis ąž.txt\": Conversion completed: wrote \"išvestis ūž.txt\""), std::string::npos) << r.err;
}

TEST_F(ConverterUnderWindows, InPlaceReplacesTheInputAndLeavesNoTemporaryFile) {
  const std::string input = Letters(kWindows1257, {0, 1, 17}) + " tekstas";
  WriteBytes(folder_.Wide(L"vietoje ą.txt"), input);
  const ProcessRun r = RunConverter(folder_, {L"-i", L"-f", L"1257", L"-t", L"775", L"vietoje ą.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  std::string output;
  ASSERT_TRUE(ReadBytes(folder_.Wide(L"vietoje ą.txt"), &output));
  EXPECT_EQ(output, Letters(1, {0, 1, 17}) + " tekstas");
  // Only the input name remains, so in-place conversion left no temporary file behind.
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"vietoje ą.txt"});
}

TEST_F(ConverterUnderWindows, NulDeviceAsOutput) {
  WriteBytes(folder_.Wide(L"į.txt"), Letters(kWindows1257, {3}));
  const ProcessRun r = RunConverter(folder_, {L"-f", L"1257", L"-t", L"ascii", L"-o", L"NUL", L"į.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  // Only the input remains, so writing to NUL created no file of that name.
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"į.txt"});
}

TEST_F(ConverterUnderWindows, ReadOnlyOutputFailsAndStays) {
  WriteBytes(folder_.Wide(L"į.txt"), Letters(kWindows1257, {3}));
  WriteBytes(folder_.Wide(L"saugomas.txt"), "senas");
  // The read-only attribute makes the converter's write fail.
  ASSERT_TRUE(SetFileAttributesW(folder_.Wide(L"saugomas.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  const ProcessRun r = RunConverter(folder_, {L"-f", L"1257", L"-o", L"saugomas.txt", L"į.txt"});
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_NE(r.err.find(test::kWriteOutputError), std::string::npos) << r.err;
  std::string kept;
  ASSERT_TRUE(ReadBytes(folder_.Wide(L"saugomas.txt"), &kept));
  EXPECT_EQ(kept, "senas");
  // Two files remain, the input and the protected output, so the failed write left nothing else.
  EXPECT_EQ(folder_.Names().size(), 2u);
}

TEST_F(ConverterUnderWindows, MissingInputIsReportedWithItsName) {
  const ProcessRun r = RunConverter(folder_, {L"-o", L"x.txt", L"nėra ž.txt"});
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_NE(r.err.find("\"nėra ž.txt\": " + test::kOpenInputError), std::string::npos) << r.err;
  // Nothing was created, not even the requested output x.txt.
  EXPECT_TRUE(folder_.Names().empty());
}

// cmd.exe leaves wildcards to the program: they are expanded as its users
// expect, Lithuanian names included; a pattern that matches nothing is an error.
TEST_F(ConverterUnderWindows, WildcardsAreExpandedByTheProgram) {
  const std::string text = Letters(kWindows1257, {0, 1}) + " \xF0iandien \xE8ia lyja, \xFEiema.\r\n";
  WriteBytes(folder_.Wide(L"šaltinis 1.txt"), text);
  WriteBytes(folder_.Wide(L"šaltinis 2.txt"), text);
  WriteBytes(folder_.Wide(L"šaltinis 3.md"), text);
  WriteBytes(folder_.Wide(L"kitas.txt"), text);
  // The pattern matches only the two .txt files whose names begin with "šaltinis"; the .md file
  // and kitas.txt must keep their bytes.
  ProcessRun r = RunConverter(folder_, {L"-f", L"1257", L"-t", L"ascii", L"-i", L"šaltinis*.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  for (const wchar_t* name : {L"šaltinis 1.txt", L"šaltinis 2.txt", L"šaltinis 3.md", L"kitas.txt"}) {
    std::string now;
    ASSERT_TRUE(ReadBytes(folder_.Wide(name), &now));
    // Mirrors the pattern's match by prefix and suffix to choose the expected content per file.
    const bool converted = std::wstring(name).rfind(L"šaltinis", 0) == 0 && std::wstring(name).ends_with(L".txt");
    EXPECT_EQ(now, converted ? std::string("AC siandien cia lyja, ziema.\r\n") : text);
  }
  // Detection reports come in argument order: the .md result at offset 0, then the kitas.txt line
  // after a CRLF.
  r = RunConverter(folder_, {L"-d", L"*.md", L"k?tas.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  const auto md = r.out.find("šaltinis 3.md: WINDOWS-1257 (");
  const auto txt = r.out.find("\r\nkitas.txt: WINDOWS-1257 (");
  EXPECT_EQ(md, 0u) << r.out;
  EXPECT_NE(txt, std::string::npos) << r.out;
  // A pattern that matches nothing gives exit code 1 and an error naming the pattern, while later
  // inputs are still handled.
  r = RunConverter(folder_, {L"-d", L"nėra*.txt", L"kitas.txt"});
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_NE(r.err.find("\"nėra*.txt\": " + test::kOpenInputError + " (no such file)"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("kitas.txt: "), std::string::npos) << "the other inputs still run";
}

TEST_F(ConverterUnderWindows, BackupAndDateKept) {
  const std::string text = Letters(kWindows1257, {0, 1}) + " tekstas\r\n";
  WriteBytes(folder_.Wide(L"ąžuolas.txt"), text);
  // Write-attribute access is enough to set the file times.
  HANDLE h = CreateFileW(folder_.Wide(L"ąžuolas.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME old{0x12345600u, 0x01C00000u};
  // Only the last-write time is set; creation and access times are left as they are.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);
  // With -i, -k and -b, the test expects in-place conversion, a backup named with a trailing "~"
  // holding the original bytes, and the old last-write time kept.
  const ProcessRun r = RunConverter(folder_, {L"-f", L"1257", L"-t", L"775", L"-i", L"-k", L"-b", L"ąžuolas.txt"});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  std::string now, backup;
  ASSERT_TRUE(ReadBytes(folder_.Wide(L"ąžuolas.txt"), &now));
  ASSERT_TRUE(ReadBytes(folder_.Wide(L"ąžuolas.txt~"), &backup));
  EXPECT_EQ(now, Letters(1, {0, 1}) + " tekstas\r\n");
  EXPECT_EQ(backup, text);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(folder_.Wide(L"ąžuolas.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
}

TEST(ConverterProgram, CarriesItsVersionResource) {
  const std::wstring exe = ConverterPath();
  DWORD handle = 0;
  // A size of 0 means the executable carries no version resource.
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // Querying the root "\\" yields the fixed-size block of numeric versions.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
  // The high word is the major and the low word the minor number, so 0x00010000 is 1.0, and a zero
  // LS makes 1.0.0.0.
  EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(info->dwFileVersionLS, 0u);
  EXPECT_EQ(info->dwProductVersionMS, 0x00010000u);
  wchar_t* text = nullptr;
  // The string-table key is language 0409 followed by code page 04B0.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"Vesmira");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"1.0.0.0");
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The translation word stores the same pair in reverse order: low word 0x0409, high word 0x04B0.
  EXPECT_EQ(*translation, 0x04B00409u);  // US English, Unicode
}

}  // namespace
}  // namespace vesmira
