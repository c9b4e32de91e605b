/*
 * Gives the rest of the program Windows file operations by converting its UTF-8 paths to wide
 * strings and calling the wide Win32 functions. Failures return false and, when a reason pointer
 * is given, store the system's error text through the Fail helper. Modification times are
 * converted between FILETIME ticks and nanoseconds since 1970. Backups are made as hard links, or
 * as a copy moved into place where links fail. Wildcard arguments are expanded into a sorted list
 * of matching files.
 */
#include "platform/file_ops.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "language/texts.h"
#include "platform/paths.h"
#include "platform/win/wide.h"

namespace vesmira::platform {
namespace {

using win::ErrorText;
using win::ToUtf8;
using win::ToWide;

// Stores the text for code only if the caller passed a reason, and always returns false so callers
// can write return Fail(...).
bool Fail(std::string* reason, DWORD code) {
  if (reason) *reason = ErrorText(code);
  return false;
}

// An empty path or one that fails conversion is reported as ERROR_INVALID_NAME instead of being
// passed to the system.
bool Widen(const std::string& path, std::wstring* wide, std::string* reason) {
  if (!path.empty() && ToWide(path, wide)) return true;
  return Fail(reason, ERROR_INVALID_NAME);
}

// FILETIME counts 100 ns from 1601; ours counts 1 ns from 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

}  // namespace

// A path that can't be converted or whose attributes can't be read counts as missing; the folder
// test comes before the device test.
PathKind KindOf(const std::string& path, const std::string&) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return PathKind::kMissing;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

bool NameableInput(const std::string& input, std::string* reason) {
  if (KindOf(input) == PathKind::kFile) return true;
  if (reason) *reason = language::Tr(N_("not a regular file; name the output with -o"));
  return false;
}

bool GetModificationTime(const std::string& path, std::int64_t* time, std::string* reason, const std::string&) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return Fail(reason, GetLastError());
  // For example, ticks equal to kEpochDifference give 0, and one tick more gives 100 ns.
  const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
  *time = (ticks - kEpochDifference) * 100;
  return true;
}

bool SetModificationTime(const std::string& path, std::int64_t time, std::string* reason, const std::string&) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  // Only FILE_WRITE_ATTRIBUTES is requested, with every sharing mode, so handles others hold don't
  // block it; FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
  HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(reason, GetLastError());
  // The time is cut to whole 100 ns ticks: 250 ns becomes 2 ticks plus the epoch difference.
  const std::int64_t ticks = time / 100 + kEpochDifference;
  FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  const bool ok = SetFileTime(h, nullptr, nullptr, &written) != 0;
  // The error is read before CloseHandle, which may overwrite it.
  const DWORD err = GetLastError();
  CloseHandle(h);
  return ok || Fail(reason, err);
}

bool MakeBackup(const std::string& original, const std::string& backup, std::string* reason, const std::string&) {
  std::wstring from, to;
  if (!Widen(original, &from, reason) || !Widen(backup, &to, reason)) return false;
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
  const DWORD err = GetLastError();
  // These errors are reported at once; any other error falls through to copying.
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS || err == ERROR_FILE_NOT_FOUND ||
      err == ERROR_PATH_NOT_FOUND || err == ERROR_ACCESS_DENIED)
    return Fail(reason, err);
  // No hard links here (FAT, network shares): copy beside it, then move into
  // place without replacing, so the name never shows half a copy.
  const std::wstring temp = to + L".vesmira-tmp";
  // TRUE makes the copy fail rather than overwrite a leftover temporary file.
  if (!CopyFileW(from.c_str(), temp.c_str(), TRUE)) return Fail(reason, GetLastError());
  // Without a replace flag the move fails if the backup name already exists; write-through waits
  // until the move is on disk; on failure the temporary copy is deleted.
  if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_err = GetLastError();
    DeleteFileW(temp.c_str());
    return Fail(reason, move_err);
  }
  return true;
}

// Conversion and delete failures are ignored.
void RemoveBackup(const std::string& backup, const std::string&) {
  std::wstring wide;
  if (ToWide(backup, &wide)) DeleteFileW(wide.c_str());
}

const char* NullDevice() { return "NUL"; }

// An argument without * or ? is returned as typed even if no such file exists; a pattern matching
// nothing, or with wildcards in its folder part, yields an empty list.
std::vector<std::string> ExpandWildcards(const std::string& argument) {
  if (argument.find_first_of("*?") == std::string::npos) return {argument};
  std::wstring pattern;
  if (!ToWide(argument, &pattern)) return {};
  // The folder part is kept as typed; only the last part holds wildcards.
  const auto cut = argument.find_last_of(kSystemSeparators);
  const std::string folder = cut == std::string::npos ? std::string() : argument.substr(0, cut + 1);
  if (folder.find_first_of("*?") != std::string::npos) return {};
  const std::string name_pattern = argument.substr(folder.size());
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return {};
  do {
    // Folders are skipped, so only files are returned.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name = ToUtf8(found.cFileName, wcslen(found.cFileName));
    // FindFirstFile also matches 8.3 short names ("*.txt" finds "a.txt1"); cmd.exe users
    // expect the long name to match.
    if (!MatchesWildcard(name_pattern, name)) continue;
    // Each result keeps the folder prefix exactly as typed: "src\*.c" gives "src\a.c".
    names.push_back(folder + name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  // Sorted bytewise so the list's order doesn't depend on the order FindNextFileW returns.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vesmira::platform
