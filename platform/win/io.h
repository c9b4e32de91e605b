#pragma once
// The small parts the Windows file layer shares: a write of everything, the
// reasons that failures carry, and what a handle is on.
#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/file_io.h"

namespace vesmira::platform {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void SetReason(std::string* reason, const std::string& text);
void SetLastErrorReason(std::string* reason);
// The wide form of a UTF-8 path; false with the reason for an empty or
// damaged one.
bool Widen(const std::string& path, std::wstring* wide, std::string* reason);

// Writes all of it, or fails with the reason.
bool WriteAll(HANDLE h, const void* data, std::size_t n, std::string* reason);

// Which file a handle is on, and its size and time now.
bool StampOf(HANDLE h, FileStamp* stamp);
// While it is written, the new file goes away by itself if we are killed.
bool SetDeleteOnClose(HANDLE h, bool on);

}  // namespace vesmira::platform
