/*
 * Shared helpers for the Windows file code: they record a failure's system text in an optional
 * reason, turn a UTF-8 path into a wide one, write a buffer in full, read which file a handle is
 * on, and mark a handle's file for deletion on close. Each reports failure by returning false.
 */
#include "platform/win/io.h"

#include <algorithm>

#include "platform/win/wide.h"

namespace vesmira::platform {

using win::ErrorText;
using win::ToWide;

void SetReason(std::string* reason, const std::string& text) {
  // A null reason means the caller wants no text, so nothing is written.
  if (reason) *reason = text;
}

void SetLastErrorReason(std::string* reason) { SetReason(reason, ErrorText(GetLastError())); }

bool Widen(const std::string& path, std::wstring* wide, std::string* reason) {
  if (path.empty()) {
    SetReason(reason, ErrorText(ERROR_PATH_NOT_FOUND));
    return false;
  }
  if (!ToWide(path, wide)) {
    SetReason(reason, ErrorText(ERROR_INVALID_NAME));
    return false;
  }
  return true;
}

bool WriteAll(HANDLE h, const void* data, std::size_t n, std::string* reason) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // Each call writes at most 1 GiB, so the count fits a DWORD; for example, 3 GiB goes out in at
    // least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      SetLastErrorReason(reason);
      return false;
    }
    // A call that succeeds yet writes nothing would loop for ever, so it counts as a write fault.
    if (written == 0) {
      SetReason(reason, ErrorText(ERROR_WRITE_FAULT));
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

bool StampOf(HANDLE h, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  // Only a file on a disk that is not a folder gets a stamp; on false the stamp is left untouched.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  stamp->valid = true;
  stamp->device = info.dwVolumeSerialNumber;
  stamp->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // The last-write time counts 100 ns ticks, so multiplying by 100 gives nanoseconds.
  stamp->modified_ns = static_cast<std::int64_t>(
      ((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  return true;
}

bool SetDeleteOnClose(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace vesmira::platform
