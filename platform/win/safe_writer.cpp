// SafeWriter on Windows: the new file beside the target, deleted on close
// until it is complete, then moved over the target.
#include "platform/file_io.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "language/texts.h"
#include "platform/paths.h"
#include "platform/win/access_list.h"
#include "platform/win/io.h"
#include "platform/win/wide.h"

namespace vesmira::platform {
namespace {

using win::ErrorText;

// The folder part of a wide path, with its separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path) {
  const auto last = std::find_if(path.rbegin(), path.rend(), IsSystemSeparator);
  return std::wstring(path.begin(), last.base());
}

std::atomic<unsigned> temp_counter{0};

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

  // The steps of Open, each false with the reason set. What the name stands
  // for, looked at through a handle that cannot write (`probe`), or where
  // it could not be opened so (`error`); a device or a pipe is opened to be
  // written as it is (*direct).
  bool LookAtOpened(HANDLE probe, const std::wstring& wide, bool* direct, std::string* reason);
  bool LookAtUnopened(const std::wstring& wide, DWORD error, bool* direct, std::string* reason);
  void UseAsItIs(HANDLE h) {
    mode = Mode::kDirect;
    handle = h;
    owned = true;
  }
  bool CreateTemporary(std::string* reason);

  // The steps of Commit, each false with the reason set (the caller then
  // aborts).
  bool FinishAsItIs(std::string* reason);
  bool StillAsRead(std::string* reason);
  bool CarryOver(std::string* reason);
  bool CloseComplete(std::string* reason);
  bool TakeTargetName(std::string* reason);
};

SafeWriter::SafeWriter() : impl_(std::make_unique<Impl>()) {}
SafeWriter::~SafeWriter() { Abort(); }

void SafeWriter::SetSync(bool sync) { impl_->sync = sync; }

const std::string& SafeWriter::Notice() const { return impl_->notice; }

void SafeWriter::SetWalkRoot(const std::string&) {}

bool SafeWriter::Open(const std::string& target, std::string* reason) {
  impl_->Reset();
  Impl& s = *impl_;
  std::wstring wide;
  if (!Widen(target, &wide, reason)) return false;
  // Look at what the name stands for without opening it for writing.
  HANDLE probe = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool direct = false;
  const bool looked = probe != INVALID_HANDLE_VALUE ? s.LookAtOpened(probe, wide, &direct, reason)
                                                    : s.LookAtUnopened(wide, GetLastError(), &direct, reason);
  if (!looked) return false;
  return direct || s.CreateTemporary(reason);
}

bool SafeWriter::Impl::LookAtOpened(HANDLE probe, const std::wstring& wide, bool* direct, std::string* reason) {
  const DWORD type = GetFileType(probe);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    // A device or a pipe (NUL, a named pipe): written as it is.
    CloseHandle(probe);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      SetLastErrorReason(reason);
      return false;
    }
    UseAsItIs(h);
    *direct = true;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool have_info = GetFileInformationByHandle(probe, &info) != 0;
  target = FinalPath(probe, wide);
  CloseHandle(probe);
  const DWORD attributes = have_info ? info.dwFileAttributes : GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetReason(reason, language::Tr(N_("Is a folder")));
    return false;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    // A read-only file is the user's "do not change"; the rename would fail anyway.
    SetReason(reason, ErrorText(ERROR_ACCESS_DENIED));
    return false;
  }
  replaces = true;
  if (attributes != INVALID_FILE_ATTRIBUTES)
    kept_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return true;
}

bool SafeWriter::Impl::LookAtUnopened(const std::wstring& wide, DWORD error, bool* direct, std::string* reason) {
  // Some devices (the console) open only for the access they are used with.
  HANDLE device = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(device);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      UseAsItIs(device);
      *direct = true;
      return true;
    }
    CloseHandle(device);
  }
  WIN32_FIND_DATAW listed;
  HANDLE find = error == ERROR_FILE_NOT_FOUND ? FindFirstFileW(wide.c_str(), &listed) : INVALID_HANDLE_VALUE;
  if (find != INVALID_HANDLE_VALUE) {
    // The folder lists the name, yet it cannot be opened: a link whose
    // target is gone. Replacing it would turn the link into a file.
    // (Wine hides such a link altogether, so there it is not caught.)
    FindClose(find);
    SetReason(reason, ErrorText(ERROR_FILE_NOT_FOUND));
    return false;
  }
  target = wide;
  if (error == ERROR_FILE_NOT_FOUND) return true;  // a new file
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
  replaces = true;
  return true;
}

// The new file beside the target, created exclusively and opened by us alone.
bool SafeWriter::Impl::CreateTemporary(std::string* reason) {
  const std::wstring folder = FolderOf(target);
  DWORD last_error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                                    (static_cast<unsigned long long>(temp_counter.fetch_add(1)) << 40) ^
                                    static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull;
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L"~vsm%08lx.tmp", static_cast<unsigned long>(seed ^ (seed >> 32)));
    // Short, so a target whose path just fits still has room beside it.
    std::wstring name = folder + suffix;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      mode = Mode::kReplace;
      handle = h;
      owned = true;
      temp = std::move(name);
      delete_on_close = SetDeleteOnClose(h, true);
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
  if (s.mode == Impl::Mode::kDirect) return s.FinishAsItIs(reason);
  // Replacing a file: its old content must not be lost to a crash after the
  // rename, so the new content reaches the disk first.
  if ((s.replaces || s.sync) && !FlushFileBuffers(s.handle)) {
    SetLastErrorReason(reason);
    Abort();
    return false;
  }
  if ((s.bound && !s.StillAsRead(reason)) || (s.replaces && !s.CarryOver(reason)) || !s.CloseComplete(reason) ||
      !s.TakeTargetName(reason)) {
    Abort();
    return false;
  }
  s.temp.clear();
  s.mode = Impl::Mode::kNone;
  return true;
}

// Written as it is: flushed when asked (a file on a disk only), then closed
// when it is ours.
bool SafeWriter::Impl::FinishAsItIs(std::string* reason) {
  bool ok = true;
  if (sync && GetFileType(handle) == FILE_TYPE_DISK && !FlushFileBuffers(handle)) {
    SetLastErrorReason(reason);
    ok = false;
  }
  if (owned && !CloseHandle(handle) && ok) {
    SetLastErrorReason(reason);
    ok = false;
  }
  handle = INVALID_HANDLE_VALUE;
  owned = false;
  mode = Mode::kNone;
  return ok;
}

// Held since OpenReplacing: still the file that was read, under its name.
bool SafeWriter::Impl::StillAsRead(std::string* reason) {
  FileStamp now;
  if (!StampOf(held, &now) || now.size != stamp.size || now.modified_ns != stamp.modified_ns) {
    SetReason(reason, language::Tr(N_("the file changed while it was converted; left as it is")));
    return false;
  }
  return true;
}

// The replaced file's access list onto the new one. In place, nobody may
// gain rights the file did not give them: a list that cannot be carried
// fails the commit; otherwise it is a notice.
bool SafeWriter::Impl::CarryOver(std::string* reason) {
  HANDLE old = held;
  if (old == INVALID_HANDLE_VALUE)
    old = CreateFileW(target.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr);
  std::string missed;
  bool carried = false;
  if (old == INVALID_HANDLE_VALUE) {
    missed = ErrorText(GetLastError());
  } else {
    carried = CarryAccessList(old, handle, &missed);
    if (old != held) CloseHandle(old);
  }
  if (carried) return true;
  if (bound) {
    SetReason(reason, language::TrFormat("cannot keep the file's access list ({0}); left as it is", {missed}));
    return false;
  }
  notice = language::TrFormat("could not keep the replaced file's access list ({0})", {missed});
  return true;
}

// Complete: from here it must outlive its handle. (A kill between this and
// the rename is the one moment a temporary can be left.)
bool SafeWriter::Impl::CloseComplete(std::string* reason) {
  if (delete_on_close && !SetDeleteOnClose(handle, false)) {
    SetLastErrorReason(reason);
    return false;
  }
  delete_on_close = false;
  const BOOL closed = CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  owned = false;
  if (!closed) {
    SetLastErrorReason(reason);
    return false;
  }
  return true;
}

bool SafeWriter::Impl::TakeTargetName(std::string* reason) {
  if (kept_attributes != 0) SetFileAttributesW(temp.c_str(), kept_attributes);
  if (bound) return ExchangeBound(*this, reason);
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetLastErrorReason(reason);
    return false;
  }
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

}  // namespace vesmira::platform
