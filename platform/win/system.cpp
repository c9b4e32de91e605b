// Program path, shell open, memory and the program's version on Windows.
#include "platform/system.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "platform/win/wide.h"

namespace vesmira::platform {

std::string ProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A full buffer means the name may have been cut short: ask again with more room.
    if (n < buffer.size()) return win::ToUtf8(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(win::ToUtf8(wide[i]));
    LocalFree(wide);
  }
  return arguments;
}

const char* SystemName() { return "Windows"; }

bool ShellOpen(const std::string& target) {
  std::wstring wide;
  if (target.empty() || !win::ToWide(target, &wide)) return false;
  // The shell may hand the action to extensions that need COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The target is one argument to the "open" action, never a command line.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), L"", L"", SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

bool FullPath(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (path.empty() || !win::ToWide(path, &wide)) return false;
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  full->assign(need, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), need, full->data(), nullptr);
  if (n == 0 || n >= need) return false;
  full->resize(n);
  return true;
}

}  // namespace

void ReserveStandardDescriptors() {}

bool ShellOpenFile(const std::string& path) {
  // Made absolute, so that no relative name is taken for a web address.
  std::wstring full;
  if (!FullPath(path, &full)) return false;
  return ShellOpen(win::ToUtf8(full.data(), full.size()));
}

bool IsFolder(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !win::ToWide(path, &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string AbsolutePath(const std::string& path) {
  std::wstring full;
  return FullPath(path, &full) ? win::ToUtf8(full.data(), full.size()) : path;
}

std::int64_t ProbeFileStart(const std::string& path, void* buffer, std::size_t n) {
  std::wstring wide;
  if (path.empty() || !win::ToWide(path, &wide)) return -1;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::int64_t got = -1;
  BY_HANDLE_FILE_INFORMATION info{};
  // Only a file on a disk: reading a pipe or a device could wait for ever.
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (static_cast<std::size_t>(got) < n) {
      DWORD r = 0;
      if (!ReadFile(h, bytes + got, static_cast<DWORD>(n - static_cast<std::size_t>(got)), &r, nullptr)) {
        got = -1;
        break;
      }
      if (r == 0) break;
      got += r;
    }
  }
  CloseHandle(h);
  return got;
}

std::uint64_t AvailablePhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

FileVersion ProgramFileVersion() {
  FileVersion version;
  // The version resource is read through the 8-bit calls, so the path goes
  // over in the system's ANSI code page; a name that does not fit there is
  // read through its short (8.3) form.
  std::wstring wide;
  if (!win::ToWide(ProgramPath(), &wide) || wide.empty()) return version;
  auto to_ansi = [](const std::wstring& w, std::string* out) {
    // No best-fit letters ("ą" must not quietly become "a" and name another
    // file): the text has to come back unchanged.
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0,
                                      nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out->assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out->data(), n, nullptr,
                        nullptr);
    out->resize(static_cast<std::size_t>(n - 1));
    const int back = MultiByteToWideChar(CP_ACP, 0, out->c_str(), -1, nullptr, 0);
    if (back <= 0) return false;
    std::wstring check(static_cast<std::size_t>(back), L'\0');
    MultiByteToWideChar(CP_ACP, 0, out->c_str(), -1, check.data(), back);
    check.resize(static_cast<std::size_t>(back - 1));
    return check == w;
  };
  std::string path;
  if (!to_ansi(wide, &path)) {
    wchar_t short_name[MAX_PATH];
    const DWORD n = GetShortPathNameW(wide.c_str(), short_name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !to_ansi(std::wstring(short_name, n), &path)) return version;
  }
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return version;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return version;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  char root[] = "\\";
  if (!VerQueryValueA(block.data(), root, reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return version;
  version.major = HIWORD(info->dwFileVersionMS);
  version.minor = LOWORD(info->dwFileVersionMS);
  version.release = HIWORD(info->dwFileVersionLS);
  version.build = LOWORD(info->dwFileVersionLS);
  return version;
}

}  // namespace vesmira::platform
