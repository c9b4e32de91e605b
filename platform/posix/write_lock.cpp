/*
 * Takes an exclusive flock on the folder of the file to be written, so another process taking the
 * same lock waits; the lock lasts as long as the descriptor stays open in handle_.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "language/texts.h"
#include "platform/posix/io.h"

namespace vesmira::platform {

WriteLock::~WriteLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // releases the lock
}

bool WriteLock::Acquire(const std::string& path, std::string* reason) {
  std::string folder, name;
  if (!SplitTarget(path, &folder, &name)) {
    SetReason(reason, "", EISDIR);
    return false;
  }
  const int fd = RetryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    SetReason(reason, "", errno);
    return false;
  }
  // Tries without blocking every 2 ms for up to ten seconds. A lock still busy after that names
  // the other copy; any other error names the folder.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() > give_up) {
      ::close(fd);
      if (err == EWOULDBLOCK) {
        SetText(reason, language::Tr(N_("another copy of the program keeps it locked")));
      } else {
        SetReason(reason, N_("cannot lock its folder"), err);
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A lock already held is given up only after the new one is taken.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = fd;
  return true;
}

}  // namespace vesmira::platform
