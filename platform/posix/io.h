#pragma once
// The small parts the POSIX file layer shares: a call retried when a handled
// signal interrupts it, a write of everything, opening without waiting, and
// the reasons that failures carry.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesmira::platform {

// Calls `call` again for as long as it fails with EINTR.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Writes all n bytes, however few each write takes; false with errno set (EIO
// for a write that takes nothing).
bool WriteAll(int fd, const void* data, std::size_t n);

// The system's reason for `err`, after `what` when it is given (translated).
void SetReason(std::string* reason, const std::string& what, int err);
void SetText(std::string* reason, const std::string& text);
// SetReason, then false: a failed step's return.
bool Fail(std::string* reason, int err, const std::string& what = "");

void CloseQuietly(int fd);
bool SameFile(const struct stat& a, const struct stat& b);
std::int64_t ModifiedNs(const struct stat& st);
std::int64_t ChangedNs(const struct stat& st);

// Puts a descriptor opened without blocking back in blocking mode.
bool MakeBlocking(int fd);
// Opens without blocking: a named pipe without a peer must not hang us.
int OpenAtWithoutWaiting(int folder, const char* name, int access);
// As OpenAtWithoutWaiting, then blocking again.
int OpenAtNonBlocking(int folder, const char* name, int access);

// Splits at the last slash: the folder to open and the name in it.
bool SplitTarget(const std::string& path, std::string* folder, std::string* name);

// Whether /proc/self/fd names open descriptors here, and the name of one.
bool ProcFdUsable();
std::string ProcFdPath(int fd);

}  // namespace vesmira::platform
