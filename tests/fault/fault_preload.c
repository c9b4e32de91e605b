/* Loaded into vesmira-convert by the crash tests (LD_PRELOAD) to give it
 * faults a test cannot otherwise cause. VESMIRA_FAULT holds one of:
 *   fsync-file    flushing a regular file fails with EIO
 *   fsync-folder  flushing a folder fails with EIO
 *   no-tmpfile    the file system has no unnamed files (EOPNOTSUPP)
 *   slow-write    every write waits 2 ms, so a kill can land mid-file */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int Fault(const char* name) {
  const char* fault = getenv("VESMIRA_FAULT");
  return fault != NULL && strstr(fault, name) != NULL;
}

static int FailFlush(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  return (S_ISREG(st.st_mode) && Fault("fsync-file")) || (S_ISDIR(st.st_mode) && Fault("fsync-folder"));
}

int fsync(int fd) {
  if (FailFlush(fd)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (FailFlush(fd)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return real(fd);
}

static int OpenAt(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && Fault("no-tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, symbol);
  return real(dirfd, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  va_list args;
  va_start(args, flags);
  if (flags & (O_CREAT | O_TMPFILE)) mode = (mode_t)va_arg(args, int);
  va_end(args);
  return OpenAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  va_list args;
  va_start(args, flags);
  if (flags & (O_CREAT | O_TMPFILE)) mode = (mode_t)va_arg(args, int);
  va_end(args);
  return OpenAt("openat64", dirfd, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t n) {
  if (fd > 2 && Fault("slow-write")) {
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  ssize_t (*real)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, data, n);
}
