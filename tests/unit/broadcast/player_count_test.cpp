#include "broadcast/phases.h"
#include "game_files.h"
#include "platform/file_access.h"
#include "pty_harness.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the count in a fresh directory holding `bytes` as PLAYER.DAT.
struct CountIn {
  ScopedTempDir dir;
  std::string oldDirectory;
  explicit CountIn(const std::string* bytes, const char* name = "PLAYER.DAT") {
    char buf[4096];
    oldDirectory = getcwd(buf, sizeof buf);
    if (bytes) writeWholeFile(dir.file(name), *bytes);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    forgetGameDirectory();
  }
  ~CountIn() {
    EXPECT_EQ(chdir(oldDirectory.c_str()), 0);
    forgetGameDirectory();
  }
};

long long countOf(const std::string& bytes) {
  CountIn in(&bytes);
  return countPlayers(0);
}

TEST(PlayerCount, Records) {
  std::string x = playerRecord(1, "X"), plain = playerRecord(5, "Alice");
  struct Case {
    const char* what;
    std::string bytes;
    long long count;
  } cases[] = {
      {"empty", "", 0},
      {"471 bytes", std::string(471, 'a'), 0},
      {"two records", plain + plain, 1},
      {"two records, the second X", plain + x, 0},
      {"record 1 is never read", x + plain, 1},
      {"a tail of 100 bytes is no record", plain + plain + plain + std::string(100, 1), 2},
      {"lower-case x counts", plain + playerRecord(1, "x"), 1},
      {"length 0 counts", plain + playerRecord(0, "X"), 1},
      {"X and a space counts", plain + playerRecord(2, "X "), 1},
      {"two Xs count", plain + playerRecord(2, "XX"), 1},
      {"length 200 counts", plain + playerRecord(200, "X"), 1},
      {"X with anything after in the field", plain + playerRecord(1, "Xjunkjunkjunkjunkjun"), 0},
      {"the typical file", plain + plain + plain + x + plain + plain, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(countOf(c.bytes), c.count) << c.what;
}

TEST(PlayerCount, ManyRecordsAcrossReadBlocks) {
  std::string bytes = playerRecord(4, "VARN");
  for (int i = 1; i <= 5000; ++i) bytes += i % 10 == 0 ? playerRecord(1, "X") : playerRecord(3, "abc");
  EXPECT_EQ(countOf(bytes), 4500);
}

// The count reads 128 KiB at a time, up to offsets that are multiples of
// it: record 556 (from byte 130980) begins in the first read and ends in the
// second, which the file may end with.
TEST(PlayerCount, RecordSplitBetweenTwoReadsCountsByItsOwnMark) {
  constexpr int kSplit = 555;  // the split record's place, from 0
  static_assert(kSplit * 236 < 128 * 1024 && (kSplit + 1) * 236 > 128 * 1024);
  struct Case {
    const char* what;
    int records;              // in the file, record 1 included
    std::vector<int> marked;  // the places of the records marked "X"
    size_t cut;               // bytes missing at the end
    long long count;
  } cases[] = {
      {"the file ends with it", kSplit + 1, {}, 0, kSplit},
      {"the file ends with it, marked", kSplit + 1, {kSplit}, 0, kSplit - 1},
      {"marked, one after it", kSplit + 2, {kSplit}, 0, kSplit},
      {"its neighbours marked", kSplit + 2, {kSplit - 1, kSplit + 1}, 0, kSplit - 1},
      {"a tail after it", kSplit + 2, {kSplit}, 100, kSplit - 1},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (int i = 0; i < c.records; ++i)
      bytes += std::count(c.marked.begin(), c.marked.end(), i) ? playerRecord(1, "X") : playerRecord(3, "abc");
    bytes.resize(bytes.size() - c.cut);
    EXPECT_EQ(countOf(bytes), c.count) << c.what;
  }
}

TEST(PlayerCount, AnotherProgramsLockOnAnyRecordIsPermissionDenied) {
  std::string bytes = playerRecord(4, "VARN");
  for (int i = 1; i <= 9000; ++i) bytes += playerRecord(3, "abc");
  bytes += "tail";
  struct Case {
    const char* what;
    off_t firstRecord, records;  // the locked span, counted from record 1
    bool refused;
  } cases[] = {
      {"record 2", 2, 1, true},
      {"a record far into the file", 6000, 1, true},
      {"the last record", 9001, 1, true},
      {"record 1", 1, 1, false},
  };
  for (const Case& c : cases) {
    CountIn in(&bytes);
    // An open file description lock is another owner's even in this process.
    int fd = open("PLAYER.DAT", O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = (c.firstRecord - 1) * 236;
    fl.l_len = c.records * 236;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    int code = 0;
    try {
      EXPECT_EQ(countPlayers(0), 9000) << c.what;
    } catch (const RunFailure& f) {
      code = f.code;
    }
    EXPECT_EQ(code, c.refused ? 70 : 0) << c.what;
    close(fd);
  }
}

TEST(PlayerCount, MissingFileIsCreatedEmptyAndLeft) {
  CountIn in(nullptr);
  EXPECT_EQ(countPlayers(0), 0);
  struct stat st {};
  ASSERT_EQ(stat("PLAYER.DAT", &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST(PlayerCount, LowerCaseNameIsUsed) {
  std::string bytes = playerFile({"VARN", "one", "two"});
  CountIn in(&bytes, "player.dat");
  EXPECT_EQ(countPlayers(0), 2);
  EXPECT_FALSE(fileExists("PLAYER.DAT"));
}

// Counts in a child that file permissions bind (root would open a 0444 file
// read-write and never take the narrower opens): the count, or minus the
// failure code.
long long countAsUnprivileged() {
  int out[2];
  if (pipe(out) != 0) return -1000;
  pid_t pid = fork();
  if (pid == 0) {
    long long result = -1000;
    if (applyChildLimits(-1, true)) {
      try {
        result = countPlayers(0);
      } catch (const RunFailure& f) {
        result = -f.code;
      }
    }
    ssize_t w = write(out[1], &result, sizeof result);
    _exit(w == sizeof result ? 0 : 1);
  }
  close(out[1]);
  long long result = -1000;
  if (read(out[0], &result, sizeof result) != sizeof result) result = -1000;
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return result;
}

TEST(PlayerCount, ReadOnlyFileIsCountedAndUnchanged) {
  std::string bytes = playerFile({"VARN", "one", "two"});
  CountIn in(&bytes);
  chmod("PLAYER.DAT", 0444);
  EXPECT_EQ(countAsUnprivileged(), 2);
  EXPECT_EQ(readWholeFile("PLAYER.DAT"), bytes);
  // Neither read nor write allowed: the narrower opens are refused too.
  chmod("PLAYER.DAT", 0);
  EXPECT_EQ(countAsUnprivileged(), -failure::kPathFileAccess);
}

TEST(PlayerCount, OffsetsPastTwoGibibytes) {
  // A sparse file: its records read as zero bytes (length 0), which count.
  std::string none;
  CountIn in(&none);
  int fd = open("PLAYER.DAT", O_WRONLY);
  ASSERT_GE(fd, 0);
  off_t records = (3LL << 30) / 236 + 3;
  ASSERT_EQ(ftruncate(fd, records * 236 + 17), 0);
  std::string x = playerRecord(1, "X");
  ASSERT_EQ(pwrite(fd, x.data(), x.size(), (records - 1) * 236), 236);
  close(fd);
  EXPECT_EQ(countPlayers(0), records - 2);
}

}  // namespace
