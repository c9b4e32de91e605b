// Files on Windows: wide calls throughout, every result checked.
#include "platform/file_io.h"

#include <windows.h>

#include <aclapi.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "language/texts.h"
#include "platform/paths.h"
#include "platform/win/wide.h"

namespace vesmira::platform {
namespace {

using win::ErrorText;
using win::ToWide;

void SetReason(std::string* reason, const std::string& text) {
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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes all of it, or fails with the reason.
bool WriteAll(HANDLE h, const void* data, std::size_t n, std::string* reason) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      SetLastErrorReason(reason);
      return false;
    }
    if (written == 0) {
      SetReason(reason, ErrorText(ERROR_WRITE_FAULT));
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

// The folder part of a wide path, with its separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path) {
  const auto last = std::find_if(path.rbegin(), path.rend(), IsSystemSeparator);
  return std::wstring(path.begin(), last.base());
}

std::atomic<unsigned> temp_counter{0};

// Which file a handle is on, and its size and time now.
bool StampOf(HANDLE h, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  stamp->valid = true;
  stamp->device = info.dwVolumeSerialNumber;
  stamp->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  stamp->modified_ns = static_cast<std::int64_t>(
      ((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  return true;
}

// A file's access list as the system reads it back, and whether it is
// protected from inheritance; false when it cannot be read.
bool AccessListOf(HANDLE h, std::string* list, bool* is_protected) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor) !=
      ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  *is_protected = (control & SE_DACL_PROTECTED) != 0;
  list->assign(dacl ? reinterpret_cast<const char*>(dacl) : "", dacl ? dacl->AclSize : 0);
  LocalFree(descriptor);
  return true;
}

// The replaced file's access list onto the new file, protected or inherited
// as it was, then read back from both: a system that takes the list and
// keeps another (Wine keeps the Unix rights) has not carried it. True where
// the volume keeps no access lists (FAT): there is nothing to carry.
bool CarryAccessList(HANDLE from, HANDLE to, std::string* reason) {
  DWORD flags = 0;
  if (GetVolumeInformationByHandleW(from, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS)) {
    return true;
  }
  std::string old_list, new_list;
  bool old_protected = false, new_protected = false;
  // Already alike (both inherited from the folder, as most are): nothing to set.
  if (AccessListOf(from, &old_list, &old_protected) && AccessListOf(to, &new_list, &new_protected) &&
      old_list == new_list && old_protected == new_protected) {
    return true;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor);
  if (error == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) {
    SetReason(reason, ErrorText(error));
    return false;
  }
  if (!AccessListOf(from, &old_list, &old_protected) || !AccessListOf(to, &new_list, &new_protected) ||
      old_list != new_list || old_protected != new_protected) {
    SetReason(reason, language::Tr(N_("the system kept another one")));
    return false;
  }
  return true;
}

// While it is written, the new file goes away by itself if we are killed.
bool SetDeleteOnClose(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool PathExists(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, &wide)) return false;
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenCStream(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, &wide)) return nullptr;
  return _wfopen(wide.c_str(), L"rb");
}

int SeekCStream(std::FILE* stream, std::int64_t offset, int origin) { return _fseeki64(stream, offset, origin); }

std::int64_t TellCStream(std::FILE* stream) { return _ftelli64(stream); }

// ---------------------------------------------------------------- InputFile

struct InputFile::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;  // standard input is not ours to close
  FileStamp stamp;
  std::int64_t expected = -1;  // a file's size: it must not end before it
  std::int64_t consumed = 0;
  std::string head;            // given back, read first
  std::size_t head_at = 0;
};

InputFile::InputFile() = default;
InputFile::~InputFile() { Close(); }
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool InputFile::Open(const std::string& path, std::string* reason) {
  Close();
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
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
  if (StampOf(h, &impl_->stamp)) impl_->expected = impl_->stamp.size;
  return true;
}

bool InputFile::OpenStream(const std::string& path, std::string* reason) { return Open(path, reason); }

bool InputFile::OpenBelow(const std::string&, const std::string& path, std::string* reason) {
  return Open(path, reason);
}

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
  if (f.head_at < f.head.size()) {
    const std::size_t take = std::min(n, f.head.size() - f.head_at);
    std::memcpy(buffer, f.head.data() + f.head_at, take);
    f.head_at += take;
    if (f.head_at == f.head.size()) std::string().swap(f.head), f.head_at = 0;
    return static_cast<std::int64_t>(take);
  }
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
  if (got == 0 && f.consumed < f.expected) {
    SetReason(reason, language::TrFormat("the file shrank while it was read ({0} of {1} bytes)",
                                         {std::to_string(f.consumed), std::to_string(f.expected)}));
    return -1;
  }
  return got;
}

void InputFile::Close() {
  if (!impl_) return;
  if (impl_->owned && impl_->handle != INVALID_HANDLE_VALUE) CloseHandle(impl_->handle);
  impl_.reset();
}

bool InputFile::IsOpen() const { return impl_ && impl_->handle != INVALID_HANDLE_VALUE; }

FileStamp InputFile::Stamp() const { return impl_ ? impl_->stamp : FileStamp{}; }

// --------------------------------------------------------------- SafeWriter

struct SafeWriter::Impl {
  enum class Mode { kNone, kReplace, kDirect } mode = Mode::kNone;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;
  bool failed = false;
  bool replaces = false;   // an existing file will be replaced
  DWORD kept_attributes = 0;
  std::wstring target;     // the file that gets the content (links resolved)
  std::wstring temp;       // the new file beside it
  bool delete_on_close = false;  // the temporary vanishes if we are killed
  bool bound = false;      // OpenReplacing: the file must be the input, unchanged
  // OpenReplacing: the replaced file held open with only reading shared, so
  // that nobody writes to it, renames it or deletes it until the replace.
  HANDLE held = INVALID_HANDLE_VALUE;
  FileStamp stamp;
  bool sync = false;
  std::string notice;

  void CloseHandleIfOwned() {
    if (owned && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    owned = false;
  }
  void Release() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  void Discard() {
    Release();
    CloseHandleIfOwned();  // a delete-on-close temporary goes here
    if (!temp.empty()) DeleteFileW(temp.c_str());
    temp.clear();
    mode = Mode::kNone;
  }
  void Reset() {
    Discard();
    const bool keep_sync = sync;
    *this = Impl{};
    sync = keep_sync;
  }
};

SafeWriter::SafeWriter() : impl_(std::make_unique<Impl>()) {}
SafeWriter::~SafeWriter() { Abort(); }

void SafeWriter::SetSync(bool sync) { impl_->sync = sync; }

const std::string& SafeWriter::Notice() const { return impl_->notice; }

namespace {

// The name that a path finally leads to (a link followed to its target), or
// the path itself when the system cannot say.
std::wstring FinalPath(HANDLE h, const std::wstring& given) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return given;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(n + 1, L'\0');
  }
  return given;
}

}  // namespace

void SafeWriter::SetWalkRoot(const std::string&) {}

bool SafeWriter::Open(const std::string& target, std::string* reason) {
  impl_->Reset();
  Impl& s = *impl_;
  std::wstring wide;
  if (!Widen(target, &wide, reason)) return false;

  // Look at what the name stands for without opening it for writing.
  HANDLE probe = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      // A device or a pipe (NUL, a named pipe): written as it is.
      CloseHandle(probe);
      HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        SetLastErrorReason(reason);
        return false;
      }
      s.mode = Impl::Mode::kDirect;
      s.handle = h;
      s.owned = true;
      return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool have_info = GetFileInformationByHandle(probe, &info) != 0;
    s.target = FinalPath(probe, wide);
    CloseHandle(probe);
    const DWORD attributes = have_info ? info.dwFileAttributes : GetFileAttributesW(s.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetReason(reason, language::Tr(N_("Is a folder")));
      return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      // A read-only file is the user's "do not change"; the rename would fail anyway.
      SetReason(reason, ErrorText(ERROR_ACCESS_DENIED));
      return false;
    }
    s.replaces = true;
    if (attributes != INVALID_FILE_ATTRIBUTES)
      s.kept_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  } else {
    const DWORD error = GetLastError();
    // Some devices (the console) open only for the access they are used with.
    HANDLE device = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      const DWORD type = GetFileType(device);
      if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        s.mode = Impl::Mode::kDirect;
        s.handle = device;
        s.owned = true;
        return true;
      }
      CloseHandle(device);
    }
    WIN32_FIND_DATAW listed;
    HANDLE find = error == ERROR_FILE_NOT_FOUND ? FindFirstFileW(wide.c_str(), &listed)
                                                : INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) {
      // The folder lists the name, yet it cannot be opened: a link whose
      // target is gone. Replacing it would turn the link into a file.
      // (Wine hides such a link altogether, so there it is not caught.)
      FindClose(find);
      SetReason(reason, ErrorText(ERROR_FILE_NOT_FOUND));
      return false;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      s.target = wide;  // a new file
    } else {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Missing folder, bad name, a dangling link, no access: nothing is created.
        SetReason(reason, ErrorText(error));
        return false;
      }
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetReason(reason, language::Tr(N_("Is a folder")));
        return false;
      }
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetReason(reason, ErrorText(ERROR_ACCESS_DENIED));
        return false;
      }
      // It is there but cannot be looked into; let the rename have the last word.
      s.target = wide;
      s.replaces = true;
    }
  }

  // The new file beside the target, created exclusively and opened by us alone.
  const std::wstring folder = FolderOf(s.target);
  DWORD last_error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                                    (static_cast<unsigned long long>(temp_counter.fetch_add(1)) << 40) ^
                                    static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull;
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L"~vsm%08lx.tmp", static_cast<unsigned long>(seed ^ (seed >> 32)));
    // Short, so a target whose path just fits still has room beside it.
    std::wstring temp = folder + suffix;
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      s.mode = Impl::Mode::kReplace;
      s.handle = h;
      s.owned = true;
      s.temp = std::move(temp);
      s.delete_on_close = SetDeleteOnClose(h, true);
      return true;
    }
    last_error = GetLastError();
    if (last_error != ERROR_FILE_EXISTS && last_error != ERROR_ALREADY_EXISTS) break;
  }
  SetReason(reason, ErrorText(last_error));
  return false;
}

bool SafeWriter::OpenStdout() {
  std::string reason;
  return OpenDescriptor(1, &reason);
}

bool SafeWriter::OpenDescriptor(int fd, std::string* reason) {
  impl_->Reset();
  Impl& s = *impl_;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (fd == 1) {
    h = GetStdHandle(STD_OUTPUT_HANDLE);
  } else if (fd == 2) {
    h = GetStdHandle(STD_ERROR_HANDLE);
  } else if (fd >= 0) {
    h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    SetReason(reason, ErrorText(ERROR_INVALID_HANDLE));
    return false;
  }
  s.mode = Impl::Mode::kDirect;
  s.handle = h;
  s.owned = false;
  return true;
}

bool SafeWriter::OpenReplacing(const InputFile& input, const std::string& path, std::string* reason) {
  const FileStamp stamp = input.Stamp();
  if (!stamp.valid) {
    Abort();
    SetReason(reason, language::Tr(N_("only a regular file can be converted in place")));
    return false;
  }
  if (!Open(path, reason)) return false;
  Impl& s = *impl_;
  if (s.mode != Impl::Mode::kReplace) {
    Abort();
    SetReason(reason, language::Tr(N_("the name no longer leads to the file that was read; left as it is")));
    return false;
  }
  // From here until the replace no other program may write to it (an append
  // would be lost with the old file), rename it or delete it.
  s.held = CreateFileW(s.target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (s.held == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Abort();
    SetReason(reason, error == ERROR_SHARING_VIOLATION
                          ? language::Tr(N_("another program has the file open for writing; left as it is"))
                          : ErrorText(error));
    return false;
  }
  FileStamp now;
  if (!StampOf(s.held, &now) || now.device != stamp.device || now.inode != stamp.inode) {
    Abort();
    SetReason(reason, language::Tr(N_("the name no longer leads to the file that was read; left as it is")));
    return false;
  }
  s.bound = true;
  s.stamp = stamp;
  return true;
}

bool SafeWriter::Write(const void* data, std::size_t n, std::string* reason) {
  Impl& s = *impl_;
  if (s.mode == Impl::Mode::kNone || s.failed) {
    SetReason(reason, ErrorText(ERROR_INVALID_HANDLE));
    return false;
  }
  if (!WriteAll(s.handle, data, n, reason)) {
    // Nothing more can come of it: the space goes back at once (a full disk).
    s.Discard();
    s.failed = true;
    return false;
  }
  return true;
}

bool SafeWriter::Commit(std::string* reason) {
  Impl& s = *impl_;
  if (s.mode == Impl::Mode::kNone || s.failed) {
    SetReason(reason, ErrorText(ERROR_INVALID_HANDLE));
    Abort();
    return false;
  }
  s.notice.clear();
  if (s.mode == Impl::Mode::kDirect) {
    bool ok = true;
    if (s.sync && GetFileType(s.handle) == FILE_TYPE_DISK && !FlushFileBuffers(s.handle)) {
      SetLastErrorReason(reason);
      ok = false;
    }
    if (s.owned && !CloseHandle(s.handle) && ok) {
      SetLastErrorReason(reason);
      ok = false;
    }
    s.handle = INVALID_HANDLE_VALUE;
    s.owned = false;
    s.mode = Impl::Mode::kNone;
    return ok;
  }
  // Replacing a file: its old content must not be lost to a crash after the
  // rename, so the new content reaches the disk first.
  if ((s.replaces || s.sync) && !FlushFileBuffers(s.handle)) {
    SetLastErrorReason(reason);
    Abort();
    return false;
  }
  if (s.bound) {
    // Held since OpenReplacing: still the file that was read, under its name.
    FileStamp now;
    if (!StampOf(s.held, &now) || now.size != s.stamp.size || now.modified_ns != s.stamp.modified_ns) {
      SetReason(reason, language::Tr(N_("the file changed while it was converted; left as it is")));
      Abort();
      return false;
    }
  }
  if (s.replaces) {
    HANDLE old = s.held;
    if (old == INVALID_HANDLE_VALUE)
      old = CreateFileW(s.target.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
    std::string missed;
    bool carried = false;
    if (old == INVALID_HANDLE_VALUE) {
      missed = ErrorText(GetLastError());
    } else {
      carried = CarryAccessList(old, s.handle, &missed);
      if (old != s.held) CloseHandle(old);
    }
    if (!carried) {
      // In place, nobody may gain rights the file did not give them.
      if (s.bound) {
        SetReason(reason, language::TrFormat("cannot keep the file's access list ({0}); left as it is", {missed}));
        Abort();
        return false;
      }
      s.notice = language::TrFormat("could not keep the replaced file's access list ({0})", {missed});
    }
  }
  // Complete: from here it must outlive its handle. (A kill between this and
  // the rename is the one moment a temporary can be left.)
  if (s.delete_on_close && !SetDeleteOnClose(s.handle, false)) {
    SetLastErrorReason(reason);
    Abort();
    return false;
  }
  s.delete_on_close = false;
  const BOOL closed = CloseHandle(s.handle);
  s.handle = INVALID_HANDLE_VALUE;
  s.owned = false;
  if (!closed) {
    SetLastErrorReason(reason);
    Abort();
    return false;
  }
  if (s.kept_attributes != 0) SetFileAttributesW(s.temp.c_str(), s.kept_attributes);
  if (s.bound) {
    if (!ExchangeBound(s, reason)) {
      Abort();
      return false;
    }
  } else if (!MoveFileExW(s.temp.c_str(), s.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetLastErrorReason(reason);
    Abort();
    return false;
  }
  s.temp.clear();
  s.mode = Impl::Mode::kNone;
  return true;
}

// In place: the replace cannot take the name while the file is held (the
// system refuses to replace a file that is open), and a writer could get in
// between the end of the hold and the replace. So the old file keeps a
// second name (a hard link) through the replace, and is then held again with
// writers shut out: it must be the file that was read, unchanged, or it goes
// back under its name. The new file is held the same way from before the
// replace until that is decided, so nothing written to it can be lost by
// going back. Where the volume has no hard links (FAT), the check made
// through the hold is all there is.
bool SafeWriter::ExchangeBound(Impl& s, std::string* reason) {
  const std::wstring base = s.temp.substr(0, s.temp.size() - 4);
  const std::wstring aside = base + L".old", discard = base + L".new";
  HANDLE fresh = CreateFileW(s.temp.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fresh == INVALID_HANDLE_VALUE) {
    SetLastErrorReason(reason);
    return false;
  }
  const bool linked = CreateHardLinkW(aside.c_str(), s.target.c_str(), nullptr) != 0;
  s.Release();
  if (!MoveFileExW(s.temp.c_str(), s.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetLastErrorReason(reason);
    CloseHandle(fresh);
    if (linked) DeleteFileW(aside.c_str());
    return false;
  }
  s.temp.clear();  // it is the target now
  if (!linked) {
    CloseHandle(fresh);
    return true;
  }
  HANDLE old = CreateFileW(aside.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  FileStamp now;
  if (old != INVALID_HANDLE_VALUE && StampOf(old, &now) && now.device == s.stamp.device &&
      now.inode == s.stamp.inode && now.size == s.stamp.size && now.modified_ns == s.stamp.modified_ns) {
    const bool gone = SetDeleteOnClose(old, true);
    CloseHandle(old);
    if (!gone) DeleteFileW(aside.c_str());
    CloseHandle(fresh);
    return true;
  }
  // Written to after the hold ended (or still open for writing): the new
  // file steps aside, unwritten, and the old one goes back under its name.
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  const bool back = MoveFileExW(s.target.c_str(), discard.c_str(), 0) && MoveFileExW(aside.c_str(), s.target.c_str(), 0);
  CloseHandle(fresh);
  if (back) DeleteFileW(discard.c_str());
  if (!back) {
    SetReason(reason, language::TrFormat("the file changed while it was converted, and putting it back failed; "
                                         "it is now {0}",
                                         {win::ToUtf8(aside)}));
    return false;
  }
  SetReason(reason, language::Tr(N_("the file changed while it was converted; left as it is")));
  return false;
}

// No shared flush here: each commits on its own, in turn.
std::vector<bool> SafeWriter::CommitTogether(const std::vector<SafeWriter*>& writers,
                                             std::vector<std::string>* reasons) {
  std::vector<bool> ok(writers.size(), false);
  reasons->assign(writers.size(), std::string());
  for (std::size_t i = 0; i < writers.size(); ++i) ok[i] = writers[i]->Commit(&(*reasons)[i]);
  return ok;
}

void SafeWriter::FinishRemovals() {}  // each replaced file went with its commit

std::size_t MaxWaitingWriters() { return 256; }

void SafeWriter::Abort() {
  if (impl_) impl_->Reset();
}

// ---------------------------------------------------------------- WriteLock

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
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    SetReason(reason, language::Tr(N_("another copy of the program keeps it locked")));
    return false;
  }
  if (handle_ != -1) {
    ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

}  // namespace vesmira::platform
