// A shim preloaded into the program (LD_PRELOAD) to make file-system calls
// fail on purpose, as a full or failing disk makes them fail.
//
//   ZORV_FAULT=CALL:N        the N-th call (from 1) of CALL fails: open,
//                            write, pwrite, read, rename, fsync, fdatasync,
//                            mkdir, unlink
//   ZORV_FAULT_COUNT=FILE    at exit, "CALL COUNT" lines for every CALL
//   ZORV_FULL=PREFIX         every write to a file under PREFIX fails with
//                            ENOSPC (a full file system there)
//   ZORV_NO_SYNC=1           fsync and fdatasync succeed without flushing:
//                            the program as it was before it flushed its
//                            output, to measure what flushing costs
//
// Only calls on files count: writes and reads of the standard streams
// (descriptors 0 to 2) are left alone, so the program can still say what
// happened.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kOpen, kWrite, kPwrite, kRead, kRename, kFsync, kFdatasync, kMkdir, kUnlink, kCalls };
static const char* const kNames[kCalls] = {"open",  "write",     "pwrite", "read",  "rename",
                                           "fsync", "fdatasync", "mkdir",  "unlink"};
static const int kErrors[kCalls] = {EACCES, ENOSPC, ENOSPC, EIO, EIO, EIO, EIO, ENOSPC, EIO};

static atomic_long counts[kCalls];
static int failCall = -1;
static long failAt = 0;
static const char* fullPrefix = NULL;
static int noSync = 0;
static atomic_bool fullFds[65536];

__attribute__((constructor)) static void setUp(void) {
  const char* f = getenv("ZORV_FAULT");
  if (f != NULL) {
    const char* colon = strchr(f, ':');
    for (int c = 0; colon != NULL && c < kCalls; ++c) {
      if (strlen(kNames[c]) == (size_t)(colon - f) && strncmp(f, kNames[c], colon - f) == 0) {
        failCall = c;
        failAt = atol(colon + 1);
      }
    }
  }
  noSync = getenv("ZORV_NO_SYNC") != NULL;
  fullPrefix = getenv("ZORV_FULL");
  if (fullPrefix != NULL && *fullPrefix == '\0') fullPrefix = NULL;
}

__attribute__((destructor)) static void tearDown(void) {
  const char* out = getenv("ZORV_FAULT_COUNT");
  if (out == NULL) return;
  FILE* f = fopen(out, "w");
  if (f == NULL) return;
  for (int c = 0; c < kCalls; ++c) fprintf(f, "%s %ld\n", kNames[c], atomic_load(&counts[c]));
  fclose(f);
}

// Whether this call fails; counts it.
static int fails(int call) {
  const long n = atomic_fetch_add(&counts[call], 1) + 1;
  if (call == failCall && n == failAt) {
    errno = kErrors[call];
    return 1;
  }
  return 0;
}

static int underFull(const char* path) {
  if (fullPrefix == NULL || path == NULL) return 0;
  char buf[4096];
  const char* abs = path;
  if (path[0] != '/') {
    if (getcwd(buf, sizeof buf - 1) == NULL) return 0;
    size_t len = strlen(buf);
    snprintf(buf + len, sizeof buf - len, "/%s", path);
    abs = buf;
  }
  return strncmp(abs, fullPrefix, strlen(fullPrefix)) == 0;
}

static void opened(int fd, const char* path) {
  if (fd >= 0 && fd < 65536) atomic_store(&fullFds[fd], underFull(path));
}

// The libc function this one stands in front of.
#define NEXT(fn)                              \
  static __typeof__(&fn) real = NULL;         \
  if (real == NULL) real = (__typeof__(&fn))dlsym(RTLD_NEXT, #fn)

static int openWith(const char* sym, int dirfd, const char* path, int flags, mode_t mode, int at) {
  if (fails(kOpen)) return -1;
  int fd;
  if (at) {
    typedef int (*Fn)(int, const char*, int, ...);
    Fn real = (Fn)dlsym(RTLD_NEXT, sym);
    fd = real(dirfd, path, flags, mode);
  } else {
    typedef int (*Fn)(const char*, int, ...);
    Fn real = (Fn)dlsym(RTLD_NEXT, sym);
    fd = real(path, flags, mode);
  }
  opened(fd, path);
  return fd;
}

static mode_t modeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openWith("open", 0, path, flags, mode, 0);
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openWith("open64", 0, path, flags, mode, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openWith("openat", dirfd, path, flags, mode, 1);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openWith("openat64", dirfd, path, flags, mode, 1);
}

static int full(int fd) { return fd >= 0 && fd < 65536 && atomic_load(&fullFds[fd]); }

ssize_t write(int fd, const void* buf, size_t n) {
  NEXT(write);
  if (fd > 2 && (fails(kWrite) || full(fd))) {
    if (full(fd)) errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  NEXT(pwrite);
  if (fd > 2 && (fails(kPwrite) || full(fd))) {
    if (full(fd)) errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }
ssize_t read(int fd, void* buf, size_t n) {
  NEXT(read);
  if (fd > 2 && fails(kRead)) return -1;
  return real(fd, buf, n);
}
int rename(const char* from, const char* to) {
  NEXT(rename);
  if (fails(kRename)) return -1;
  return real(from, to);
}
int fsync(int fd) {
  NEXT(fsync);
  if (fails(kFsync)) return -1;
  return noSync ? 0 : real(fd);
}
int fdatasync(int fd) {
  NEXT(fdatasync);
  if (fails(kFdatasync) || full(fd)) {
    if (full(fd)) errno = ENOSPC;
    return -1;
  }
  return noSync ? 0 : real(fd);
}
int mkdir(const char* path, mode_t mode) {
  NEXT(mkdir);
  if (fails(kMkdir)) return -1;
  return real(path, mode);
}
int unlink(const char* path) {
  NEXT(unlink);
  if (fails(kUnlink)) return -1;
  return real(path);
}
