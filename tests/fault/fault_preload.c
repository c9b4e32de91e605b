/* Loaded into vesmira-convert by the crash tests (LD_PRELOAD) to give it
 * faults a test cannot otherwise cause. VESMIRA_FAULT holds one of:
 *   fsync-file    flushing a regular file fails with EIO (syncfs() from a
 *                 file's descriptor too)
 *   fsync-folder  flushing a folder fails with EIO (syncfs() from a folder's)
 *   no-tmpfile    the file system has no unnamed files (EOPNOTSUPP)
 *   slow-write    every write waits 2 ms, so a kill can land mid-file
 *   slow-rename   every rename waits 2 ms, so a kill can land among the
 *                 replacements of a batch
 *   slow-unlink   every removal waits 2 ms, as on a disk that discards what
 *                 a removal frees, so a kill can land among them
 *   no-links      no hard links and no rename flags (EPERM, EINVAL), as on
 *                 FAT or a plain FUSE file system
 *   stdin-eio-at-70m  reading standard input fails with EIO from 70 MiB on
 *   pause-at-rename   every rename waits 5 s first, so a kill lands before it
 * and, once, at the converter's step named, to the file VESMIRA_FAULT_FILE
 * (what another process might do between its steps):
 *   swap-at-rename    VESMIRA_FAULT_OTHER is renamed over it
 *   folder-at-rename  it (a folder) is moved aside and replaced by a symbolic
 *                     link to VESMIRA_FAULT_OTHER (also -at-link, and -at-write:
 *                     at the first write to a file)
 *   append-at-rename  a line is appended to it
 *   rewrite-at-link   its first byte is rewritten and its times put back
 *   shrink-at-read    after the first large read from it (a block, not a probe of
 *                     its first bytes), it is cut where that read ended */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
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

int syncfs(int fd) {
  if (FailFlush(fd)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  return real(fd);
}

static void SlowRename(void) {
  if (Fault("slow-rename")) {
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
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

static void Meddle(const char* step);

ssize_t write(int fd, const void* data, size_t n) {
  if (fd > 2 && Fault("slow-write")) {
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  if (fd > 2) Meddle("write");
  ssize_t (*real)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, data, n);
}

static void Meddle(const char* step) {
  static int done = 0;
  const char* file = getenv("VESMIRA_FAULT_FILE");
  if (done || file == NULL) return;
  char wanted[64];
  snprintf(wanted, sizeof wanted, "swap-at-%s", step);
  if (Fault(wanted)) {
    done = 1;
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real(getenv("VESMIRA_FAULT_OTHER"), file);
  }
  snprintf(wanted, sizeof wanted, "folder-at-%s", step);
  if (Fault(wanted)) {
    done = 1;
    char aside[4096];
    snprintf(aside, sizeof aside, "%s.old", file);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (real(file, aside) == 0) symlink(getenv("VESMIRA_FAULT_OTHER"), file);
  }
  snprintf(wanted, sizeof wanted, "append-at-%s", step);
  if (Fault(wanted)) {
    done = 1;
    const int fd = open(file, O_WRONLY | O_APPEND);
    if (fd >= 0 && write(fd, "appended\n", 9) == 9) close(fd);
  }
  snprintf(wanted, sizeof wanted, "rewrite-at-%s", step);
  if (Fault(wanted)) {
    done = 1;
    struct stat st;
    const int fd = open(file, O_WRONLY);
    if (fd >= 0 && fstat(fd, &st) == 0 && pwrite(fd, "#", 1, 0) == 1) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      futimens(fd, times);
    }
    if (fd >= 0) close(fd);
  }
}

static void PauseAtRename(void) {
  if (!Fault("pause-at-rename")) return;
  const struct timespec pause = {5, 0};
  nanosleep(&pause, NULL);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  PauseAtRename();
  SlowRename();
  Meddle("rename");
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (flags != 0 && Fault("no-links")) {
    errno = EINVAL;
    return -1;
  }
  PauseAtRename();
  SlowRename();
  Meddle("rename");
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char* path, int flags) {
  if (Fault("slow-unlink")) {
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  int (*real)(int, const char*, int) = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  return real(dir, path, flags);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (Fault("no-links")) {
    errno = EPERM;
    return -1;
  }
  Meddle("link");
  int (*real)(int, const char*, int, const char*, int) =
      (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  return real(from_dir, from, to_dir, to, flags);
}

ssize_t read(int fd, void* buffer, size_t n) {
  ssize_t (*real)(int, void*, size_t) = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  static long long stdin_read = 0;
  if (fd == 0 && Fault("stdin-eio-at-70m") && stdin_read >= (70ll << 20)) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(fd, buffer, n);
  if (fd == 0 && got > 0) stdin_read += got;
  static int done = 0;
  const char* file = getenv("VESMIRA_FAULT_FILE");
  struct stat st, named;
  if (!done && got >= 65536 && file != NULL && Fault("shrink-at-read") && fstat(fd, &st) == 0 && stat(file, &named) == 0 &&
      st.st_ino == named.st_ino && st.st_dev == named.st_dev) {
    done = 1;
    truncate(file, lseek(fd, 0, SEEK_CUR));
  }
  return got;
}

int link(const char* from, const char* to) {
  if (Fault("no-links")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}
