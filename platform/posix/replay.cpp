#include "platform/replay.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace vesmira::platform {
namespace {

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Feeds the pipe; stops quietly when the reader has gone (EPIPE).
void Feed(int fd, std::string head, InputFile rest) {
  // SIGPIPE is sent to the writing thread; blocked here, the write just fails,
  // and the pending signal goes with the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  bool ok = WriteAll(fd, head.data(), head.size());
  std::string().swap(head);
  std::vector<char> buffer(1 << 20);
  std::string reason;
  while (ok) {
    const std::int64_t n = rest.Read(buffer.data(), buffer.size(), &reason);
    if (n <= 0) break;  // a read error shows up as a short input, reported by the size check
    ok = WriteAll(fd, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

struct ReplayInput::Impl {
  std::thread feeder;
};

bool ReplayInput::Available() { return true; }

ReplayInput::ReplayInput() : impl_(std::make_unique<Impl>()) {}

ReplayInput::~ReplayInput() {
  // The feeder ends once the reader has closed its end; a feeder still
  // waiting on a silent standard input must not hold the process.
  if (impl_->feeder.joinable()) impl_->feeder.detach();
}

bool ReplayInput::Start(std::string head, InputFile rest, InputFile* reader, std::string* reason) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  // A larger pipe means fewer switches between feeder and reader; best effort.
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const bool opened = reader->Open("/dev/fd/" + std::to_string(fds[0]), reason);
  ::close(fds[0]);
  if (!opened) {
    ::close(fds[1]);
    return false;
  }
  impl_->feeder = std::thread(Feed, fds[1], std::move(head), std::move(rest));
  return true;
}

}  // namespace vesmira::platform
