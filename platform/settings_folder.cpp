/*
 * Picks where the settings file lives and makes the folders leading to it. SettingsPathFor prefers
 * a file beside the program, then the per-user path from the environment or the home folder, and
 * never returns a path under the system's program folders. On POSIX those folders are a fixed
 * list; on Windows they come from the environment and the Windows folder. Names compare regardless
 * of case on Windows and exactly elsewhere.
 */
#include "platform/settings_folder.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win/wide.h"
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vesmira::platform {
namespace {

#ifdef _WIN32

using win::ToUtf8;
using win::ToWide;

// Access rights say little on Windows (virtualisation, ACLs): try it.
bool FolderWritable(const std::string& folder) {
  std::wstring wide;
  if (!ToWide(folder, &wide)) return false;
  // The process id and tick count keep the probe from matching a file already there. CREATE_NEW
  // fails rather than open one, and delete-on-close removes the probe with its handle.
  const std::wstring probe = wide + L"\\vesmira-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64()) + L".tmp";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string Env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? ToUtf8(value) : std::string();
}

std::string UserSettingsPath() {
  const std::string appdata = Env(L"APPDATA");
  return appdata.empty() ? std::string() : appdata + "\\Vesmira\\Vesmira.ini";
}

std::vector<std::string> SystemProgramFolders() {
  std::vector<std::string> system = {Env(L"ProgramFiles"), Env(L"ProgramFiles(x86)"), Env(L"ProgramW6432"),
                                     Env(L"SystemRoot")};
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  // A result of MAX_PATH or more means the buffer was too short, and that folder is left out.
  if (n > 0 && n < MAX_PATH) system.push_back(ToUtf8(windows, n));
  return system;
}

// Names of any case are one name.
bool SameName(const std::string& a, const std::string& b) {
  std::wstring wa, wb;
  if (!ToWide(a, &wa) || !ToWide(b, &wb)) return false;
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

bool MakeFolder(const std::string& folder) {
  std::wstring wide;
  return ToWide(folder, &wide) &&
         (CreateDirectoryW(wide.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS);
}

#else

// On POSIX a folder is never taken as writable, so the file beside the program is chosen only when
// it already exists.
bool FolderWritable(const std::string&) { return false; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // Only an absolute HOME counts; otherwise an absolute home folder from the password database,
  // else "".
  if (home != nullptr && *home == '/') return home;
  const passwd* pw = getpwuid(getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return pw->pw_dir;
  return {};
}

std::string UserSettingsPath() {
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/vesmira/vesmira.ini";
}

std::vector<std::string> SystemProgramFolders() {
  return {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/snap", "/etc"};
}

bool SameName(const std::string& a, const std::string& b) { return a == b; }

bool MakeFolder(const std::string& folder) { return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }

#endif

bool IsSeparator(char c) { return kSystemSeparators.find(c) != std::string_view::npos; }

// The system's own program folders: never written, even by an
// administrator running an installed copy.
bool UnderFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!SameName(path.substr(0, folder.size()), folder)) return false;
  // The match must end at a separator: "/usr" covers "/usr" and "/usr/bin" but not "/usrlocal". A
  // folder ending in a separator ("C:\") covers whatever follows it.
  return path.size() == folder.size() || IsSeparator(path[folder.size()]) || IsSeparator(folder.back());
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
  for (const std::string& system : SystemProgramFolders()) {
    if (UnderFolder(folder, system)) return true;
  }
  return false;
}

bool MakeFoldersFor(const std::string& file, std::string* failed) {
  auto last = file.find_last_of(kSystemSeparators);
  // No separator, or only a leading one ("/x"), leaves no folder to make.
  if (last == std::string::npos || last == 0) return true;
  // A drive ("C:") is a folder that is there, ':' and all.
  if (file[last] == ':') ++last;
  const std::string folder = file.substr(0, last);
  if (PathExists(folder)) return true;
  // Parents first: for "a/b/c.ini" with neither folder there, "a" is made before "a/b".
  if (!MakeFoldersFor(folder, failed)) return false;
  if (MakeFolder(folder)) return true;
  *failed = folder;
  return false;
}

std::string SettingsPathFor(const std::string& program_path) {
  const std::string user = UserSettingsPath();
  // With no program path, the per-user file is taken at once.
  if (program_path.empty() && !user.empty()) return user;
  const std::string beside = ChangeFileExt(program_path, ".ini");
  const std::string folder = ExtractFileDir(program_path);
  const bool system_folder = IsSystemProgramFolder(folder);
  // Portable use: a settings file already beside the program.
  if (!system_folder && PathExists(beside)) return beside;
  // On Windows, a copy unpacked into a folder of the user's own.
  if (!system_folder && FolderWritable(folder.empty() ? std::string(".") : folder)) return beside;
  // Reached when nothing is beside the program and its folder is not taken as writable, or is a
  // system folder.
  if (!user.empty()) return user;
  // Nowhere else to go; still never a system folder (saving then fails with
  // a message).
  return system_folder ? std::string() : beside;
}

}  // namespace vesmira::platform
