/*
 * Lets only one writer at a time work on a file, across processes, through a named mutex in the
 * session's Local namespace. The mutex name is a hash of the file's full, case-folded path.
 * Acquire waits up to ten seconds, and the destructor releases and closes the mutex.
 */
#include "platform/file_io.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>

#include "language/texts.h"
#include "platform/win/io.h"

namespace vesmira::platform {

WriteLock::~WriteLock() {
  if (handle_ != -1) {
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

bool WriteLock::Acquire(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  // One name per file, whatever way the path was written.
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A result at least as large as the buffer is the length that is needed, so the buffer is
  // enlarged and the call is made again.
  if (n >= full.size()) {
    full.assign(n + 1, L'\0');
    n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0) {
    SetLastErrorReason(reason);
    return false;
  }
  full.resize(n);
  std::uint64_t hash = 1469598103934665603ull;
  for (const wchar_t c : full) {
    // Slashes become backslashes and letters are lowercased, so C:/A.txt and c:\a.txt give the
    // same hash and the same mutex.
    hash = (hash ^ static_cast<std::uint64_t>(std::towlower(c == L'/' ? L'\\' : c))) * 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\Vesmira-write-%016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    SetLastErrorReason(reason);
    return false;
  }
  const DWORD waited = WaitForSingleObject(mutex, 10000);
  // WAIT_ABANDONED means an earlier holder ended without releasing the mutex; it is still owned
  // now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    SetReason(reason, language::Tr(N_("another copy of the program keeps it locked")));
    return false;
  }
  // A lock this object already held is let go only after the new one has been taken.
  if (handle_ != -1) {
    ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

}  // namespace vesmira::platform
