#include "ui/settings.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vesmira {
namespace {

constexpr const char* kSection = "Vesmira";

struct IntKey {
  const char* name;
  int default_value;
  int min, max;
};
constexpr IntKey kInputCharset{"input_charset_select", 4, 0, 5};
constexpr IntKey kOutputCharset{"output_charset_select", 6, 0, 6};
constexpr IntKey kNamingMode{"autofilenaming_charset_select", 0, 0, 1};
constexpr const char* kOpenAfter = "open_file_after_conversion_select";
constexpr const char* kAutodetect = "input_file_autodetect_charset_select";
constexpr const char* kEFormFiller = "eFormFiller";

// A number outside its list cannot be selected: the key's default stands in.
int ReadInList(const platform::IniFile& ini, const IntKey& key, int max) {
  const int value = ini.ReadInteger(kSection, key.name, key.default_value);
  return (value < key.min || value > max) ? key.default_value : value;
}

// The naming list holds the third rule only in eFormFiller mode.
int NamingMax(int eformfiller) { return eformfiller == 1 ? 2 : kNamingMode.max; }

#ifdef _WIN32

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

constexpr const char* kSeparators = "\\/";

// Access rights say little on Windows (virtualisation, ACLs): try it.
bool FolderWritable(const std::string& folder) {
  const std::wstring probe = Wide(folder) + L"\\vesmira-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount64()) + L".tmp";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string UserSettingsPath() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') return {};
  return Utf8(appdata) + "\\Vesmira\\Vesmira.ini";
}

bool MakeFolder(const std::string& folder) {
  return CreateDirectoryW(Wide(folder).c_str(), nullptr) != 0 ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

#else

constexpr const char* kSeparators = "/";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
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

bool MakeFolder(const std::string& folder) {
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

#endif

// Makes the folders that lead to the file, outermost first; false with the
// folder that could not be made.
bool MakeParentFolders(const std::string& file, std::string* failed) {
  const auto last = file.find_last_of(kSeparators);
  if (last == std::string::npos || last == 0) return true;
  const std::string folder = file.substr(0, last);
  if (platform::PathExists(folder)) return true;
  if (!MakeParentFolders(folder, failed)) return false;
  if (MakeFolder(folder)) return true;
  *failed = folder;
  return false;
}

// The system's own program folders: never written, even by an
// administrator running an installed copy.
bool UnderFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
#ifdef _WIN32
  const std::wstring p = Wide(path.substr(0, folder.size()));
  const std::wstring f = Wide(folder);
  if (CompareStringOrdinal(p.c_str(), static_cast<int>(p.size()), f.c_str(), static_cast<int>(f.size()), TRUE) !=
      CSTR_EQUAL)
    return false;
#else
  if (path.compare(0, folder.size(), folder) != 0) return false;
#endif
  if (path.size() == folder.size()) return true;
  const char next = path[folder.size()];
  const char last = folder.back();
  return std::string_view(kSeparators).find(next) != std::string_view::npos ||
         std::string_view(kSeparators).find(last) != std::string_view::npos;
}

#ifdef _WIN32
std::string Env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? Utf8(value) : std::string();
}
#endif

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
#ifdef _WIN32
  std::vector<std::string> system = {Env(L"ProgramFiles"), Env(L"ProgramFiles(x86)"), Env(L"ProgramW6432"),
                                     Env(L"SystemRoot")};
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n > 0 && n < MAX_PATH) system.push_back(Utf8(std::wstring(windows, n)));
#else
  const std::vector<std::string> system = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                           "/opt", "/snap", "/etc"};
#endif
  for (const std::string& s : system) {
    if (UnderFolder(folder, s)) return true;
  }
  return false;
}

std::string SettingsPathFor(const std::string& program_path) {
  const std::string user = UserSettingsPath();
  if (program_path.empty() && !user.empty()) return user;
  const std::string beside = platform::ChangeFileExt(program_path, ".ini");
  const std::string folder = platform::ExtractFileDir(program_path);
  const bool system_folder = IsSystemProgramFolder(folder);
  // Portable use: a settings file already beside the program.
  if (!system_folder && platform::PathExists(beside)) return beside;
#ifdef _WIN32
  // A copy unpacked into a folder of the user's own.
  if (!system_folder && FolderWritable(folder.empty() ? std::string(".") : folder)) return beside;
#endif
  if (!user.empty()) return user;
  // Nowhere else to go; still never a system folder (saving then fails with
  // a message).
  return system_folder ? std::string() : beside;
}

std::string SettingsPath() { return SettingsPathFor(platform::ProgramPath()); }

Settings LoadSettings(const std::string& path) {
  const platform::IniFile ini(path);
  Settings s;
  s.input_charset = ReadInList(ini, kInputCharset, kInputCharset.max);
  s.output_charset = ReadInList(ini, kOutputCharset, kOutputCharset.max);
  const int naming = ini.ReadInteger(kSection, kNamingMode.name, kNamingMode.default_value);
  s.open_after = ini.ReadBool(kSection, kOpenAfter, false);
  s.autodetect = ini.ReadBool(kSection, kAutodetect, false);
  s.eformfiller = ini.ReadInteger(kSection, kEFormFiller, 0);
  s.naming_mode = (naming < kNamingMode.min || naming > NamingMax(s.eformfiller))
                      ? kNamingMode.default_value
                      : naming;
  return s;
}

bool SaveSettings(const std::string& path, const Settings& remembered, std::string* error) {
  platform::IniFile ini(path);
  bool folder_made = false;
  // Compares with what a load would give now, so a text that reads as the
  // remembered value (a default, "0x3", "2" for true) stays as it is.
  auto write_if_changed = [&](bool differs, auto write) {
    if (!differs) return true;
    if (!folder_made) {
      std::string failed;
      if (!MakeParentFolders(path, &failed)) {
        if (error) *error = "Unable to make folder \"" + failed + "\" for file \"" + path + "\".";
        return false;
      }
      folder_made = true;
    }
    return write();
  };
  auto write_int = [&](const IntKey& key, int max, int value) {
    return write_if_changed(ReadInList(ini, key, max) != value,
                            [&] { return ini.WriteInteger(kSection, key.name, value, error); });
  };
  auto write_bool = [&](const char* key, bool value) {
    return write_if_changed(ini.ReadBool(kSection, key, false) != value,
                            [&] { return ini.WriteBool(kSection, key, value, error); });
  };
  return write_int(kInputCharset, kInputCharset.max, remembered.input_charset) &&
         write_int(kOutputCharset, kOutputCharset.max, remembered.output_charset) &&
         write_int(kNamingMode, NamingMax(remembered.eformfiller), remembered.naming_mode) &&
         write_bool(kOpenAfter, remembered.open_after) &&
         write_bool(kAutodetect, remembered.autodetect);
}

}  // namespace vesmira
