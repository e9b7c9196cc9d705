// A test-only library, loaded with LD_PRELOAD, that makes a chosen call on a
// chosen file fail with a chosen errno the n-th time: the device faults that
// no file system here raises on demand. Never linked into the tool.
//
//   REZ_FAULTS="CALL:FILE:ERRNO[:N];..."
//     CALL   open (open, openat and their fortified forms), pread, pwrite, close, fstat, fcntl, syncfs,
//            fdatasync or fsync
//     FILE   a part of the path as opened ("MAIL2.DAT", "PLAYER.DAT"), or
//            "=" and the whole path ("=." for the directory alone);
//            "<unnamed>" for files opened without a name (O_TMPFILE)
//     ERRNO  a name such as EIO, or a number; for pread, "shrinkBYTES" cuts
//            the file to BYTES just before the call, which then goes through
//            (another program shortening the file while it is read);
//            "unlink" removes FILE (a name in the current directory) just
//            before the call, which then goes through (the game removing
//            the file under the tool); "rename>NAME" renames FILE to NAME
//            ("rename>FROM>NAME": FROM to NAME, for FILE "<unnamed>" say)
//            and "symlink>NAME" makes NAME a symbolic link to FILE (in
//            place of what NAME was), just before the call, which then goes
//            through (the game moving names); for any call, "sleepMS" holds the
//            call up for MS milliseconds, then lets it through (a disk or a
//            lock that keeps the tool waiting)
//     N      which matching call fails (default 1); the others go through
//
// A failing close releases the descriptor as Linux does.

// The shim defines open and open64 side by side, so it must see the plain
// names, not the 64-bit redirections the rest of the build asks for.
#undef _FILE_OFFSET_BITS

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <type_traits>
#include <unistd.h>

namespace {

enum Call { kOpen, kPread, kPwrite, kClose, kFstat, kFcntl, kSyncfs, kFdatasync, kFsync, kCalls };
constexpr const char* kCallNames[kCalls] = {"open",  "pread",  "pwrite",    "close", "fstat",
                                            "fcntl", "syncfs", "fdatasync", "fsync"};

struct Rule {
  Call call = kOpen;
  char file[256] = {};
  int error = 0;
  long shrinkTo = -1;  // a pread rule that shortens the file instead of failing
  bool unlinks = false;  // a rule that removes its file instead of failing
  char renameTo[256] = {};   // a rule that renames its file instead of failing
  char symlinkAt[256] = {};  // a rule that points a symbolic link of this name at its file
  long sleepMs = 0;    // a rule that holds the call up instead of failing
  long nth = 1;
  long seen = 0;  // matching calls so far
};

constexpr int kMaxRules = 8;
constexpr int kMaxFd = 1024;

struct Shim {
  bool configured = false;
  Rule rules[kMaxRules];
  int ruleCount = 0;
  unsigned char fdRules[kMaxFd] = {};  // which rules' file each descriptor is open on
};
Shim gShim;

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},         {"ENXIO", ENXIO},     {"ENODEV", ENODEV}, {"ENOMEDIUM", ENOMEDIUM},
    {"EMEDIUMTYPE", EMEDIUMTYPE}, {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},     {"EACCES", EACCES},   {"EPERM", EPERM},   {"EROFS", EROFS},
    {"EAGAIN", EAGAIN},   {"EBUSY", EBUSY},     {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
    {"EINTR", EINTR},     {"EBADF", EBADF},     {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR},
};

int errnoOf(const char* text) {
  for (const ErrnoName& e : kErrnoNames)
    if (std::strcmp(e.name, text) == 0) return e.value;
  return std::atoi(text);
}

// Splits "CALL:FILE:ERRNO[:N]" in place; a malformed rule is left out.
void parseRule(char* text) {
  char* fields[4] = {};
  int n = 0;
  for (char* p = text; n < 4;) {
    fields[n++] = p;
    p = std::strchr(p, ':');
    if (!p) break;
    *p++ = '\0';
  }
  if (n < 3 || gShim.ruleCount == kMaxRules) return;
  Rule& r = gShim.rules[gShim.ruleCount];
  int call = 0;
  while (call < kCalls && std::strcmp(kCallNames[call], fields[0]) != 0) ++call;
  if (call == kCalls || std::strlen(fields[1]) >= sizeof r.file) return;
  r.call = static_cast<Call>(call);
  std::strcpy(r.file, fields[1]);
  if (std::strncmp(fields[2], "shrink", 6) == 0) r.shrinkTo = std::atol(fields[2] + 6);
  else if (std::strcmp(fields[2], "unlink") == 0) r.unlinks = true;
  else if (std::strncmp(fields[2], "rename>", 7) == 0) std::snprintf(r.renameTo, sizeof r.renameTo, "%s", fields[2] + 7);
  else if (std::strncmp(fields[2], "symlink>", 8) == 0) std::snprintf(r.symlinkAt, sizeof r.symlinkAt, "%s", fields[2] + 8);
  else if (std::strncmp(fields[2], "sleep", 5) == 0) r.sleepMs = std::atol(fields[2] + 5);
  else r.error = errnoOf(fields[2]);
  r.nth = n == 4 ? std::atol(fields[3]) : 1;
  ++gShim.ruleCount;
}

void configure() {
  if (gShim.configured) return;
  gShim.configured = true;
  const char* rules = std::getenv("REZ_FAULTS");  // rules separated by ';'
  if (!rules) return;
  static char copy[4096];
  std::strncpy(copy, rules, sizeof copy - 1);
  for (char* rule = copy; rule && *rule;) {
    char* next = std::strchr(rule, ';');
    if (next) *next++ = '\0';
    parseRule(rule);
    rule = next;
  }
}

// The errno the call must fail with now, or 0; counts the call. A shrinking
// rule cuts the file open on `fd` instead, an unlinking one removes its file.
int faultFor(Call call, unsigned mask, int fd = -1) {
  configure();
  for (int i = 0; i < gShim.ruleCount; ++i) {
    Rule& r = gShim.rules[i];
    if (r.call != call || !(mask & (1u << i))) continue;
    if (++r.seen != r.nth) continue;
    if (r.unlinks) {
      if (unlink(r.file) != 0) std::abort();
      continue;
    }
    if (r.renameTo[0]) {
      char* to = std::strchr(r.renameTo, '>');
      if (to ? (*to = '\0', rename(r.renameTo, to + 1)) != 0 : rename(r.file, r.renameTo) != 0) std::abort();
      continue;
    }
    if (r.symlinkAt[0]) {
      char made[300];
      std::snprintf(made, sizeof made, "%s.link", r.symlinkAt);
      if (symlink(r.file, made) != 0 || rename(made, r.symlinkAt) != 0) std::abort();
      continue;
    }
    if (r.sleepMs > 0) {
      timespec pause{r.sleepMs / 1000, (r.sleepMs % 1000) * 1000000L};
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
      continue;
    }
    if (r.shrinkTo < 0) return r.error;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (truncate(path, r.shrinkTo) != 0) std::abort();
  }
  return 0;
}

unsigned rulesForPath(const char* path) {
  configure();
  unsigned mask = 0;
  for (int i = 0; i < gShim.ruleCount; ++i)
    if (path && (gShim.rules[i].file[0] == '=' ? std::strcmp(path, gShim.rules[i].file + 1) == 0
                                               : std::strstr(path, gShim.rules[i].file) != nullptr))
      mask |= 1u << i;
  return mask;
}

unsigned rulesForFd(int fd) { return fd >= 0 && fd < kMaxFd ? gShim.fdRules[fd] : 0; }

void noteOpen(int fd, unsigned mask) {
  if (fd >= 0 && fd < kMaxFd) gShim.fdRules[fd] = static_cast<unsigned char>(mask);
}

// The descriptor a call takes first, or -1 for an open.
template <typename First, typename... Rest>
int fdOf(First first, Rest...) {
  if constexpr (std::is_same_v<First, int>) return first;
  else return -1;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

bool takesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// Fails with the rule's errno, or calls the next definition of `name`.
template <typename F, typename... Args>
auto passOn(Call call, unsigned mask, const char* name, Args... args) {
  if (int e = faultFor(call, mask, fdOf(args...))) {
    errno = e;
    return static_cast<decltype(real<F>(name)(args...))>(-1);
  }
  return real<F>(name)(args...);
}

// Opens through the next definition of `name`, noting the rules of the
// path for the descriptor.
template <typename F, typename... Args>
int openNoting(const char* name, const char* path, Args... args) {
  unsigned mask = rulesForPath(path);
  int fd = passOn<F>(kOpen, mask, name, args...);
  noteOpen(fd, mask);
  return fd;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FcntlFn = int (*)(int, int, ...);

}  // namespace

// The optional last argument of a variadic call: the mode of an open that
// creates, the argument of fcntl (read whether or not the command takes one,
// as the C library's own wrapper does).
#define REZ_MODE_ARGUMENT(flags)                                \
  mode_t mode = 0;                                              \
  if (takesMode(flags)) {                                       \
    va_list ap;                                                 \
    va_start(ap, flags);                                        \
    mode = static_cast<mode_t>(va_arg(ap, int));                \
    va_end(ap);                                                 \
  }
#define REZ_FCNTL_ARGUMENT(cmd) \
  va_list ap;                   \
  va_start(ap, cmd);            \
  void* arg = va_arg(ap, void*); \
  va_end(ap)

#define REZ_OPEN_CALL(name, Fn, params, args)                                       \
  int name params {                                                                 \
    REZ_MODE_ARGUMENT(flags)                                                        \
    return openNoting<Fn>(#name, unnamed(flags) ? "<unnamed>" : path, REZ_UNPAREN args); \
  }
// What an open without O_CREAT becomes in a fortified build.
#define REZ_CHECKED_OPEN_CALL(name, params, args) \
  int name params { return openNoting<int(*) params>(#name, path, REZ_UNPAREN args); }
#define REZ_UNPAREN(...) __VA_ARGS__

#define REZ_FD_CALL(kind, name, type, params, args) \
  type name params { return passOn<type(*) params>(kind, rulesForFd(fd), #name, REZ_UNPAREN args); }

extern "C" {

REZ_OPEN_CALL(open, OpenFn, (const char* path, int flags, ...), (path, flags, mode))
REZ_OPEN_CALL(open64, OpenFn, (const char* path, int flags, ...), (path, flags, mode))
REZ_OPEN_CALL(openat, OpenAtFn, (int dirfd, const char* path, int flags, ...), (dirfd, path, flags, mode))
REZ_OPEN_CALL(openat64, OpenAtFn, (int dirfd, const char* path, int flags, ...), (dirfd, path, flags, mode))
REZ_CHECKED_OPEN_CALL(__open_2, (const char* path, int flags), (path, flags))
REZ_CHECKED_OPEN_CALL(__open64_2, (const char* path, int flags), (path, flags))
REZ_CHECKED_OPEN_CALL(__openat_2, (int dirfd, const char* path, int flags), (dirfd, path, flags))
REZ_CHECKED_OPEN_CALL(__openat64_2, (int dirfd, const char* path, int flags), (dirfd, path, flags))

REZ_FD_CALL(kPread, pread, ssize_t, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
REZ_FD_CALL(kPread, pread64, ssize_t, (int fd, void* buf, size_t n, off64_t at), (fd, buf, n, at))
REZ_FD_CALL(kPwrite, pwrite, ssize_t, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
REZ_FD_CALL(kPwrite, pwrite64, ssize_t, (int fd, const void* buf, size_t n, off64_t at), (fd, buf, n, at))
REZ_FD_CALL(kFstat, fstat, int, (int fd, struct stat* st), (fd, st))
REZ_FD_CALL(kFstat, fstat64, int, (int fd, struct stat64* st), (fd, st))

int fcntl(int fd, int cmd, ...) {
  REZ_FCNTL_ARGUMENT(cmd);
  return passOn<FcntlFn>(kFcntl, rulesForFd(fd), "fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  REZ_FCNTL_ARGUMENT(cmd);
  return passOn<FcntlFn>(kFcntl, rulesForFd(fd), "fcntl64", fd, cmd, arg);
}

int syncfs(int fd) { return passOn<int (*)(int)>(kSyncfs, rulesForFd(fd), "syncfs", fd); }
int fdatasync(int fd) { return passOn<int (*)(int)>(kFdatasync, rulesForFd(fd), "fdatasync", fd); }
int fsync(int fd) { return passOn<int (*)(int)>(kFsync, rulesForFd(fd), "fsync", fd); }

int close(int fd) {
  int e = faultFor(kClose, rulesForFd(fd));
  noteOpen(fd, 0);
  int result = real<int (*)(int)>("close")(fd);
  if (e == 0) return result;
  errno = e;
  return -1;
}

}  // extern "C"
