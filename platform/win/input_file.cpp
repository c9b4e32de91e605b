// Reading on Windows: InputFile, and the C library's stream for the few that
// want one.
#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "language/texts.h"
#include "platform/win/io.h"
#include "platform/win/wide.h"

namespace vesmira::platform {

using win::ErrorText;
using win::ToWide;

// Empty or unconvertible paths count as absent; a folder counts as existing.
bool PathExists(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, &wide)) return false;
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode keeps bytes untranslated; returns null when the path is empty, unconvertible or
// can't be opened.
std::FILE* OpenCStream(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, &wide)) return nullptr;
  return _wfopen(wide.c_str(), L"rb");
}

// The 64-bit calls keep offsets beyond 2 GiB working.
int SeekCStream(std::FILE* stream, std::int64_t offset, int origin) { return _fseeki64(stream, offset, origin); }

std::int64_t TellCStream(std::FILE* stream) { return _ftelli64(stream); }

// Per-open state; a closed InputFile holds no Impl at all.
struct InputFile::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;  // standard input is not ours to close
  FileStamp stamp;
  // -1 means the size is unknown, as for standard input, which turns the shrink check in Read off
  // since consumed is never below -1.
  std::int64_t expected = -1;  // a file's size: it must not end before it
  std::int64_t consumed = 0;
  std::string head;            // given back, read first
  std::size_t head_at = 0;
};

InputFile::InputFile() = default;
InputFile::~InputFile() { Close(); }
InputFile::InputFile(InputFile&&) noexcept = default;
// Closes this object's own handle before taking over the other's state.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Any previous file is closed first, so a failed open leaves the object closed.
bool InputFile::Open(const std::string& path, std::string* reason) {
  Close();
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Folders get their own message; a missing path goes on to CreateFileW, whose error is reported.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetReason(reason, language::Tr(N_("Is a folder")));
    return false;
  }
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetLastErrorReason(reason);
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->handle = h;
  impl_->owned = true;
  // If the stamp can't be taken, expected stays -1 and no shrink check happens.
  if (StampOf(h, &impl_->stamp)) impl_->expected = impl_->stamp.size;
  return true;
}

bool InputFile::OpenStream(const std::string& path, std::string* reason) { return Open(path, reason); }

bool InputFile::OpenBelow(const std::string&, const std::string& path, std::string* reason) {
  return Open(path, reason);
}

// Bytes handed back are served by Read before the handle is read again; a later call replaces any
// unread rest, and with nothing open they are dropped.
void InputFile::GiveBack(std::string head) {
  if (!impl_) return;
  impl_->head = std::move(head);
  impl_->head_at = 0;
}

bool InputFile::OpenStdin() {
  Close();
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  impl_ = std::make_unique<Impl>();
  impl_->handle = h;
  impl_->owned = false;
  return true;
}

std::int64_t InputFile::Size(std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, ErrorText(ERROR_INVALID_HANDLE));
    return -1;
  }
  if (GetFileType(impl_->handle) != FILE_TYPE_DISK) {
    SetReason(reason, language::Tr(N_("Not a regular file")));
    return -1;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(impl_->handle, &size)) {
    SetLastErrorReason(reason);
    return -1;
  }
  // Refreshed only when a size was already known, so standard input keeps -1.
  if (impl_->expected >= 0) impl_->expected = size.QuadPart;
  return size.QuadPart;
}

std::int64_t InputFile::Read(void* buffer, std::size_t n, std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, ErrorText(ERROR_INVALID_HANDLE));
    return -1;
  }
  if (n == 0) return 0;
  Impl& f = *impl_;
  // Serving from head returns only what is left there: with 10 bytes left and n of 4096, this call
  // returns 10 and the next one reads the handle.
  if (f.head_at < f.head.size()) {
    const std::size_t take = std::min(n, f.head.size() - f.head_at);
    std::memcpy(buffer, f.head.data() + f.head_at, take);
    f.head_at += take;
    // Swapping with an empty string frees the head's memory.
    if (f.head_at == f.head.size()) std::string().swap(f.head), f.head_at = 0;
    return static_cast<std::int64_t>(take);
  }
  // ReadFile takes a DWORD count, so one call asks for at most 1 GiB and callers must loop on
  // short counts.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD got = 0;
  if (!ReadFile(impl_->handle, buffer, chunk, &got, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has closed its end: that is the end of the input.
    if (error == ERROR_BROKEN_PIPE) return 0;
    SetReason(reason, ErrorText(error));
    return -1;
  }
  f.consumed += got;
  // Zero bytes means end of file; with expected 1000 and consumed 600 this reports "600 of 1000
  // bytes".
  if (got == 0 && f.consumed < f.expected) {
    SetReason(reason, language::TrFormat("the file shrank while it was read ({0} of {1} bytes)",
                                         {std::to_string(f.consumed), std::to_string(f.expected)}));
    return -1;
  }
  return got;
}

void InputFile::Close() {
  if (!impl_) return;
  // Standard input's handle is left open, since it isn't owned.
  if (impl_->owned && impl_->handle != INVALID_HANDLE_VALUE) CloseHandle(impl_->handle);
  impl_.reset();
}

bool InputFile::IsOpen() const { return impl_ && impl_->handle != INVALID_HANDLE_VALUE; }

FileStamp InputFile::Stamp() const { return impl_ ? impl_->stamp : FileStamp{}; }

}  // namespace vesmira::platform
