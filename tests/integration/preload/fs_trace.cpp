// LD_PRELOAD witness of how files in one folder are written: notes each open,
// write, fsync (fdatasync counts as one), close, rename and unlink of a path in
// PARVOLO_FS_TRACE_DIR as "<call> <name>" lines in PARVOLO_FS_TRACE_LOG, names
// relative to the folder ("." for the folder itself). PARVOLO_FS_FAIL=write
// or fsync makes that call fail with ENOSPC on the folder's files, as a full
// disk would.
#undef _FORTIFY_SOURCE  // its inline open() would stand in the way of ours
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int max_fd = 4096;
pthread_mutex_t table_mutex = PTHREAD_MUTEX_INITIALIZER;
char *traced[max_fd];  // guarded by table_mutex: the name of each traced descriptor

template <class F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The name inside the traced folder, or nullptr for any other path.
const char *name_in_folder(const char *path) {
  const char *dir = getenv("PARVOLO_FS_TRACE_DIR");
  if (!dir || !path) return nullptr;
  const size_t n = strlen(dir);
  if (strncmp(path, dir, n) != 0) return nullptr;
  if (path[n] == '\0') return ".";
  if (path[n] == '/' && path[n + 1] != '\0' && !strchr(path + n + 1, '/')) return path + n + 1;
  return nullptr;
}

void note(const char *call, const char *name, const char *second = nullptr) {
  const char *log = getenv("PARVOLO_FS_TRACE_LOG");
  if (!log) return;
  char line[1100];
  const int length = snprintf(line, sizeof line, "%s %s%s%s\n", call, name, second ? " " : "", second ? second : "");
  static auto real_open = real<int (*)(const char *, int, ...)>("open");
  static auto real_write = real<ssize_t (*)(int, const void *, size_t)>("write");
  static auto real_close = real<int (*)(int)>("close");
  const int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  (void)!real_write(out, line, static_cast<size_t>(length));
  real_close(out);
}

// Copies the name under the lock: another thread may close the descriptor.
bool traced_name(int fd, char *name, size_t size) {
  if (fd < 0 || fd >= max_fd) return false;
  pthread_mutex_lock(&table_mutex);
  const bool found = traced[fd] != nullptr;
  if (found) snprintf(name, size, "%s", traced[fd]);
  pthread_mutex_unlock(&table_mutex);
  return found;
}

void track(int fd, const char *name) {
  if (fd < 0 || fd >= max_fd) return;
  pthread_mutex_lock(&table_mutex);
  free(traced[fd]);
  traced[fd] = name ? strdup(name) : nullptr;
  pthread_mutex_unlock(&table_mutex);
}

bool failing(const char *call, const char *name) {
  const char *fail = getenv("PARVOLO_FS_FAIL");
  return fail && strcmp(fail, call) == 0 && strcmp(name, ".") != 0;
}

// O_TMPFILE holds the O_DIRECTORY bit: a plain folder open passes no mode.
bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int opened(int fd, const char *path) {
  const char *name = name_in_folder(path);
  if (fd >= 0) track(fd, name);
  if (name && fd >= 0) note("open", name);
  return fd;
}

int synced(int fd, int (*real_sync)(int)) {
  char name[1024];
  if (!traced_name(fd, name, sizeof name)) return real_sync(fd);
  note("fsync", name);
  if (failing("fsync", name)) {
    errno = ENOSPC;
    return -1;
  }
  return real_sync(fd);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  static auto real_open = real<int (*)(const char *, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  return opened(real_open(path, flags, mode), path);
}

int open64(const char *path, int flags, ...) {
  static auto real_open = real<int (*)(const char *, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  return opened(real_open(path, flags, mode), path);
}

int openat(int dirfd, const char *path, int flags, ...) {
  static auto real_openat = real<int (*)(int, const char *, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  const int fd = real_openat(dirfd, path, flags, mode);
  return path[0] == '/' ? opened(fd, path) : (track(fd, nullptr), fd);
}

ssize_t write(int fd, const void *data, size_t size) {
  static auto real_write = real<ssize_t (*)(int, const void *, size_t)>("write");
  char name[1024];
  if (!traced_name(fd, name, sizeof name)) return real_write(fd, data, size);
  note("write", name);
  if (failing("write", name)) {
    errno = ENOSPC;
    return -1;
  }
  return real_write(fd, data, size);
}

int fsync(int fd) {
  static auto real_fsync = real<int (*)(int)>("fsync");
  return synced(fd, real_fsync);
}

int fdatasync(int fd) {
  static auto real_fdatasync = real<int (*)(int)>("fdatasync");
  return synced(fd, real_fdatasync);
}

int close(int fd) {
  static auto real_close = real<int (*)(int)>("close");
  char name[1024];
  if (traced_name(fd, name, sizeof name)) {
    note("close", name);
    track(fd, nullptr);
  }
  return real_close(fd);
}

int rename(const char *from, const char *to) {
  static auto real_rename = real<int (*)(const char *, const char *)>("rename");
  const char *a = name_in_folder(from);
  const char *b = name_in_folder(to);
  if (a || b) note("rename", a ? a : from, b ? b : to);
  return real_rename(from, to);
}

int unlink(const char *path) {
  static auto real_unlink = real<int (*)(const char *)>("unlink");
  if (const char *name = name_in_folder(path)) note("unlink", name);
  return real_unlink(path);
}

}  // extern "C"
