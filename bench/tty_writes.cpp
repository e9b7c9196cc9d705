// Loaded with LD_PRELOAD into the tool: counts its writes to a terminal, in
// the file REZ_TTY_WRITES names, as five 64-bit numbers: all of them; those
// that carry progress lines ("Sending message to player", "..done!"); and
// the times of the first of those, of the one before the last and of the
// last, in nanoseconds of the monotonic clock. The file is mapped, so the figures survive any ending,
// _exit included, and cost no system call of their own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

struct Figures {
  int64_t all;
  int64_t delivery;
  int64_t first;
  int64_t previous;
  int64_t last;
};

constexpr char kProgress[] = "Sending message to player";
constexpr char kDone[] = "..done!";

Figures* gFigures = nullptr;
WriteFunction gWrite = nullptr;

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

__attribute__((constructor)) void setUp() {
  gWrite = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  const char* path = std::getenv("REZ_TTY_WRITES");
  if (!path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, sizeof(Figures)) != 0) return;
  void* p = mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p != MAP_FAILED) gFigures = static_cast<Figures*>(p);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  if (gFigures && isatty(fd)) {
    int64_t t = nowNs();
    // The frame writer is a second thread: the figures change atomically.
    __atomic_fetch_add(&gFigures->all, 1, __ATOMIC_RELAXED);
    if (memmem(bytes, length, kProgress, sizeof kProgress - 1) || memmem(bytes, length, kDone, sizeof kDone - 1)) {
      if (__atomic_fetch_add(&gFigures->delivery, 1, __ATOMIC_RELAXED) == 0) __atomic_store_n(&gFigures->first, t, __ATOMIC_RELAXED);
      __atomic_store_n(&gFigures->previous, __atomic_exchange_n(&gFigures->last, t, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
    }
  }
  return gWrite(fd, bytes, length);
}
