// Reading: InputFile, and the C library's stream for the few that want one.
#include "platform/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "language/texts.h"
#include "platform/posix/io.h"
#include "platform/posix/walk.h"

namespace vesmira::platform {
namespace {

// The kernel's own files (/proc, /sys and their kin) state a size that says
// nothing about what a read gives (/proc says 0, /sys a page).
bool SizeMeansNothing(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x62656570:  // configfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
      return true;
    default:
      return false;
  }
}

// The same for a regular file, asked once for each file system a run meets
// (a folder of many files is on one).
bool SizeMeansNothing(int fd, dev_t device) {
  static std::mutex mutex;
  static std::vector<std::pair<dev_t, bool>> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& k : known)
      if (k.first == device) return k.second;
  }
  const bool nothing = SizeMeansNothing(fd);
  std::lock_guard<std::mutex> lock(mutex);
  if (known.size() < 64) known.emplace_back(device, nothing);
  return nothing;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::FILE* OpenCStream(const std::string& path) {
  // Opened without waiting: a named pipe with no writer must not hang here
  // (it then fails to seek, as any stream does).
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (f == nullptr && fd >= 0) ::close(fd);
  return f;
}

int SeekCStream(std::FILE* stream, std::int64_t offset, int origin) { return ::fseeko(stream, offset, origin); }

std::int64_t TellCStream(std::FILE* stream) { return ::ftello(stream); }

struct InputFile::Impl {
  int fd = -1;
  bool owned = true;
  mode_t mode = 0;             // its type, as opened
  FileStamp stamp;
  std::int64_t expected = -1;  // a regular file's size: it must not end before it
  std::int64_t consumed = 0;   // read from fd so far
  bool at_end = false;         // a read found the end
  std::string head;            // given back, read before fd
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
  if (path.empty()) {
    SetReason(reason, "", ENOENT);
    return false;
  }
  if (!Adopt(OpenAtWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY), reason)) return false;
  // A pipe or a terminal gives its bytes once: only read as a stream (a
  // probe of its first bytes would take them from the conversion).
  const mode_t mode = impl_->mode;
  if (!S_ISREG(mode) && (S_ISFIFO(mode) || S_ISSOCK(mode) || ::isatty(impl_->fd))) {
    Close();
    SetText(reason, language::Tr(N_("a pipe or a terminal, which is read only as a stream")));
    return false;
  }
  return true;
}

bool InputFile::OpenBelow(const std::string& root, const std::string& path, std::string* reason) {
  Close();
  std::string folder, name;
  const int parent = OpenFolderBelow(root, path, &folder, &name);
  if (parent < 0) {
    SetReason(reason, "", errno);
    return false;
  }
  const int fd = OpenAtWithoutWaiting(parent, name.c_str(), O_RDONLY | O_NOFOLLOW);
  const int err = errno;
  ::close(parent);
  errno = err;
  return Adopt(fd, reason);
}

bool InputFile::Adopt(int fd, std::string* reason) {
  if (fd < 0) {
    SetReason(reason, errno == ELOOP ? N_("a symbolic link, not followed below a folder given with -r") : "", errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetReason(reason, "", errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetReason(reason, "", EISDIR);
    ::close(fd);
    return false;
  }
  // Opened without waiting; a regular file never waits anyway (the flag has
  // no effect there), so only the rest are put back to blocking reads.
  if (!S_ISREG(st.st_mode) && !MakeBlocking(fd)) {
    SetReason(reason, "", errno);
    ::close(fd);
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  impl_->mode = st.st_mode;
  if (S_ISREG(st.st_mode)) {
    impl_->stamp.valid = true;
    impl_->stamp.device = static_cast<std::uint64_t>(st.st_dev);
    impl_->stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    impl_->stamp.size = static_cast<std::int64_t>(st.st_size);
    impl_->stamp.modified_ns = ModifiedNs(st);
    impl_->stamp.changed_ns = ChangedNs(st);
    if (SizeMeansNothing(fd, st.st_dev)) {
      impl_->stamp.valid = false;  // never replaced in place either
    } else {
      impl_->expected = impl_->stamp.size;
    }
  }
  return true;
}

bool InputFile::OpenStream(const std::string& path, std::string* reason) {
  Close();
  if (path.empty()) {
    SetReason(reason, "", ENOENT);
    return false;
  }
  if (!Adopt(OpenAtWithoutWaiting(AT_FDCWD, path.c_str(), O_RDONLY), reason)) return false;
  if (!S_ISFIFO(impl_->mode)) return true;
  // Opened without waiting, a named pipe with no writer yet reads as empty;
  // as a shell's `<` does, wait for the writer: until it has written or come
  // and gone (a second, blocking open would wait for a writer that came and
  // went already).
  pollfd p{impl_->fd, POLLIN, 0};
  const int ready = RetryOnInterrupt([&] { return ::poll(&p, 1, -1); });
  if (ready < 0 || !MakeBlocking(impl_->fd)) {
    SetReason(reason, "", errno);
    Close();
    return false;
  }
  return true;
}

void InputFile::GiveBack(std::string head) {
  if (!impl_) return;
  impl_->head = std::move(head);
  impl_->head_at = 0;
}

bool InputFile::OpenStdin() {
  Close();
  impl_ = std::make_unique<Impl>();
  impl_->fd = STDIN_FILENO;
  impl_->owned = false;
  return true;
}

std::int64_t InputFile::Size(std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, "", EBADF);
    return -1;
  }
  struct stat st {};
  if (::fstat(impl_->fd, &st) != 0) {
    SetReason(reason, "", errno);
    return -1;
  }
  if (S_ISREG(st.st_mode)) {
    if (impl_->expected < 0) return SizeMeansNothing(impl_->fd) ? 0 : static_cast<std::int64_t>(st.st_size);
    impl_->expected = static_cast<std::int64_t>(st.st_size);
    return impl_->expected;
  }
  if (S_ISBLK(st.st_mode)) {
    const off_t end = ::lseek(impl_->fd, 0, SEEK_END);
    if (end < 0 || ::lseek(impl_->fd, 0, SEEK_SET) != 0) {
      SetReason(reason, "", errno);
      return -1;
    }
    return static_cast<std::int64_t>(end);
  }
  SetReason(reason, N_("size unknown"), ESPIPE);
  return -1;
}

std::int64_t InputFile::Read(void* buffer, std::size_t n, std::string* reason) {
  if (!IsOpen()) {
    SetReason(reason, "", EBADF);
    return -1;
  }
  Impl& f = *impl_;
  if (f.head_at < f.head.size()) {
    const std::size_t take = std::min(n, f.head.size() - f.head_at);
    std::memcpy(buffer, f.head.data() + f.head_at, take);
    f.head_at += take;
    if (f.head_at == f.head.size()) std::string().swap(f.head), f.head_at = 0;
    return static_cast<std::int64_t>(take);
  }
  if (f.at_end) return 0;
  const ssize_t got = RetryOnInterrupt([&] { return ::read(f.fd, buffer, n); });
  if (got < 0) {
    SetReason(reason, "", errno);
    return -1;
  }
  f.consumed += got;
  if (got == 0 && n > 0 && f.consumed < f.expected) {
    SetText(reason, language::TrFormat("the file shrank while it was read ({0} of {1} bytes)",
                                       {std::to_string(f.consumed), std::to_string(f.expected)}));
    return -1;
  }
  // A regular file gives less than asked only at its end: one read does for a
  // small file, with no second one to find the end. (A terminal may give more
  // after an end.)
  if (f.expected >= 0 && n > 0 && static_cast<std::size_t>(got) < n && f.consumed == f.expected) f.at_end = true;
  return got;
}

void InputFile::Close() {
  if (impl_ && impl_->fd >= 0 && impl_->owned) ::close(impl_->fd);
  impl_.reset();
}

bool InputFile::IsOpen() const { return impl_ && impl_->fd >= 0; }

FileStamp InputFile::Stamp() const { return impl_ ? impl_->stamp : FileStamp{}; }

}  // namespace vesmira::platform
