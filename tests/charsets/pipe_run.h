/*
 * Starts a program with its standard input and output on pipes, then writes the input and reads
 * the output in one poll loop until the output reaches end of file, and finally reaps the child.
 * `started` is false when the pipes or the spawn fail, and exit_code stays -1 unless the child
 * exits normally. Writes are made non-blocking, so a child that fills its output before reading
 * all its input cannot stall the loop. SIGPIPE is left ignored for the whole process after the
 * first successful spawn.
 */
#pragma once
// Runs a program with `input` on its standard input and returns what it wrote
// to standard output. The argument vector goes straight to posix_spawnp: no
// shell reads it. POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace vesmira::test {

// On any failure before the spawn succeeds, the result keeps started false and out empty.
struct PipeResult {
  bool started = false;
  int exit_code = -1;
  std::string out;
};

inline PipeResult RunWithInput(const std::vector<std::string>& argv, std::string_view input) {
  PipeResult r;
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. Only the dup2 copies on 0 and 1
  // survive, so the child never holds the write end of its own input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return r;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0] and passes the caller's environment unchanged.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop the child's ends. Otherwise its own copy of the output write end would
  // keep read from ever returning 0.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return r;
  }
  r.started = true;
  // Write and read together so that neither side waits on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  // With O_NONBLOCK set, a write takes only what fits, and the loop goes back to draining output.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  int to_child = in_pipe[1];
  // For empty input the pipe is closed at once so the child sees end of file, and poll then
  // watches only the output.
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  char buf[65536];
  for (;;) {
    // When to_child is -1, the count passed to poll is 1, so the second entry is never examined.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(fds, to_child >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(to_child, input.data() + sent, input.size() - sent);
      if (w > 0) sent += static_cast<std::size_t>(w);
      // Any other write error gives up on the rest of the input, which then closes the pipe as if
      // everything had been sent.
      if (w < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
      if (sent == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n > 0) {
        r.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out_pipe[0]);
  int status = 0;
  // The child is reaped even when a signal interrupts waitpid.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace vesmira::test
