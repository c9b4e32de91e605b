/*
 * Makes a newly named folder under the user's temporary folder for a test and deletes it, with
 * everything inside, when the object ends. The constructor tries numbered names until one can be
 * created, and ok() reports whether that worked. Wide and Utf8 build the paths of names inside it,
 * and List shows its content. WriteRaw and ReadRaw move a whole file's bytes with direct system
 * calls.
 */
#pragma once
// A fresh folder under the user's temporary folder, removed with its content.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win/wide.h"

namespace vesmira::testing {

class TempFolder {
 public:
  // The name holds spaces and Lithuanian letters on purpose.
  explicit TempFolder(const std::wstring& stem = L"Vesmira bandymas ąčęėįšųūž ĄČĘĖĮŠŲŪŽ") {
    wchar_t base[MAX_PATH + 1];
    // If the call fails, n is 0 and root is empty. On success the returned path ends in a
    // separator, so the stem is appended directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    std::wstring root(base, n);
    // Each try combines the stem, the process id and a counter, such as "... 4120-0", then "...
    // 4120-1" when that exists. Any other failure, or more than 1000 tries, leaves path_ empty and
    // ok() false.
    for (unsigned i = 0;; ++i) {
      path_ = root + stem + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS || i > 1000) {
        path_.clear();
        break;
      }
    }
  }
  ~TempFolder() {
    // An empty path means no folder was made, so there is nothing to remove.
    if (!path_.empty()) RemoveTree(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::wstring& wide() const { return path_; }
  std::string utf8() const { return platform::win::ToUtf8(path_); }
  std::wstring Wide(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::string Utf8(const std::wstring& name) const { return platform::win::ToUtf8(Wide(name)); }

  // Names of everything in the folder, sorted as the system lists them.
  std::vector<std::wstring> List() const { return ListOf(path_); }

  static std::vector<std::wstring> ListOf(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
  }

 private:
  static void RemoveTree(const std::wstring& folder) {
    for (const std::wstring& name : ListOf(folder)) {
      const std::wstring path = folder + L"\\" + name;
      // The read-only attribute is cleared first, because a read-only file cannot be deleted.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const DWORD attributes = GetFileAttributesW(path.c_str());
      // Subfolders are emptied recursively first, because RemoveDirectoryW removes only an empty
      // folder.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

// Raw helpers that bypass the layer under test.
inline bool WriteRaw(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file. Success requires that every byte was written.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

inline bool ReadRaw(const std::wstring& path, std::string* bytes) {
  bytes->clear();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  // Reading stops at end of file, where a read returns zero bytes, or when a read fails. A failed
  // read makes the result false but keeps the bytes read so far.
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) bytes->append(buffer, got);
  CloseHandle(h);
  return ok;
}

}  // namespace vesmira::testing
