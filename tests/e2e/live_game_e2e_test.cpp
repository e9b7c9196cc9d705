// The tool beside a running game: the game holds mail files and the player
// file for a moment, saves the player file while the sysop types, opens new
// mail files as soon as they appear, and a run may be killed at any time.
#include "game_files.h"
#include "pty_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kGame = 4242, kGameGroup = 4343;

// Polls until `done` holds, at most `timeoutMs`: the states a test waits for.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    if (done()) return true;
    usleep(2000);
  }
  return done();
}

// A lock of the kind a game node takes, held by this test process (another
// process to the tool) until released.
enum class LockKind { Flock, OpenFileLock, ProcessLock };
struct GameLock {
  int fd = -1;
  GameLock(const std::string& path, LockKind kind) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);  // not the tool's too
    if (fd < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool locked = kind == LockKind::Flock          ? flock(fd, LOCK_EX | LOCK_NB) == 0
                  : kind == LockKind::OpenFileLock ? fcntl(fd, F_OFD_SETLK, &fl) == 0
                                                   : fcntl(fd, F_SETLK, &fl) == 0;
    if (!locked) release();
  }
  ~GameLock() { release(); }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

struct LiveGame : ::testing::Test {
  ScopedTempDir dir;
  void players(int n) { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(n)); }
  std::string mailPath(int p) const { return dir.file("MAIL" + std::to_string(p) + ".DAT"); }
  std::string mail(int p) const { return readWholeFile(mailPath(p)); }
  bool hasBlock(int p) const {
    std::string m = fileExists(mailPath(p)) ? mail(p) : "";
    return m.size() >= helloBlock(true).size() && m.compare(m.size() - helloBlock(true).size(), std::string::npos,
                                                            helloBlock(true)) == 0;
  }
  // A run in the background, its input "Hello" with replies asked for.
  pid_t start(const std::vector<std::string>& arguments = {}) {
    writeWholeFile(io.file("in"), "Hello\n\ny");
    return startTool({.directory = dir.path(),
                      .inputPath = io.file("in"),
                      .outputPath = io.file("out"),
                      .arguments = arguments,
                      .errorPath = io.file("err")});
  }
  int finish(pid_t pid) {
    int status = 0;
    EXPECT_TRUE(reap(pid, status, 60000));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string output() const { return readWholeFile(io.file("out")); }
  std::string errors() const { return readWholeFile(io.file("err")); }
  ScopedTempDir io;
};

// A node that holds a mail file while the run comes to it: the run waits,
// whichever kind of lock it is, and the file gets the block once it is free.
TEST_F(LiveGame, MailFileHeldForAMomentIsWaitedFor) {
  for (LockKind kind : {LockKind::Flock, LockKind::OpenFileLock, LockKind::ProcessLock}) {
    players(3);
    for (int p = 1; p <= 3; ++p) writeWholeFile(mailPath(p), "old\r\n");
    GameLock lock(mailPath(2), kind);
    ASSERT_GE(lock.fd, 0);
    pid_t run = start();
    KillOnExit guard{run};
    ASSERT_TRUE(waitUntil([&] { return hasBlock(1); }));
    lock.release();
    EXPECT_EQ(finish(run), 0) << output() << errors();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(mail(p), "old\r\n" + helloBlock(true)) << p;
    EXPECT_EQ(output().find("in use"), std::string::npos) << output();
  }
}

// Held past the wait: the players after it are served, the held one is
// tried again at the end, and named on standard error if still held.
TEST_F(LiveGame, MailFileHeldPastTheWaitIsPassedOverAndTriedAgain) {
  players(3);
  writeWholeFile(mailPath(2), "old\r\n");
  {
    GameLock held(mailPath(2), LockKind::OpenFileLock);
    pid_t run = start({"--lock-wait", "1"});
    KillOnExit guard{run};
    EXPECT_EQ(finish(run), 75);
  }
  EXPECT_TRUE(hasBlock(1));
  EXPECT_TRUE(hasBlock(3));
  EXPECT_EQ(mail(2), "old\r\n");
  EXPECT_NE(output().find("#2.....in use, tried again at the end\r\nSending message to player #3.....done!\r\n"
                          "Sending message to player #2.....still in use, not sent\r\n"),
            std::string::npos) << output();
  EXPECT_EQ(errors().rfind("rezarezop: MAIL2.DAT (player 2): held by another program", 0), 0u) << errors();
  EXPECT_NE(errors().find("still without it: 2\n"), std::string::npos) << errors();

  // Freed while the others are served: the second try gets it.
  for (int p = 1; p <= 3; ++p) writeWholeFile(mailPath(p), "old\r\n");
  GameLock held(mailPath(2), LockKind::Flock);
  pid_t run = start({"--lock-wait", "3"});
  KillOnExit guard{run};
  ASSERT_TRUE(waitUntil([&] { return hasBlock(3); }));
  held.release();
  EXPECT_EQ(finish(run), 0) << output();
  EXPECT_EQ(mail(2), "old\r\n" + helloBlock(true));
  EXPECT_EQ(errors(), "");
}

// The game removes a mail file between the tool's open and its lock: the
// block goes under the name, to a new file, not to the removed one.
TEST_F(LiveGame, MailFileRemovedBeforeItsLockStartsThatPlayerOver) {
  players(2);
  writeWholeFile(mailPath(1), "old\r\n");
  writeWholeFile(mailPath(2), "old\r\n");
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.environment = faultEnvironment("fcntl:MAIL2.DAT:unlink")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("#2.....done!"), std::string::npos) << r.output;
  EXPECT_EQ(mail(1), "old\r\n" + helloBlock(true));
  EXPECT_EQ(mail(2), helloBlock(true));
}

// The game makes a mail file the run took for missing (the listing, read at
// the first missing one, did not hold it), just before the run names the
// file it made for that player: that file goes, and the game's gets the
// block after its own bytes.
TEST_F(LiveGame, MailFileMadeAfterTheListingGetsTheBlock) {
  players(3);
  writeWholeFile(dir.file("MAIL3.NEW"), "game's\r\n");
  RunResult r = runRedirected(dir.path(), "Hello\n\ny",
                              {.environment = faultEnvironment("fdatasync:<unnamed>:rename>MAIL3.NEW>MAIL3.DAT:3")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(mail(1), helloBlock(true));
  EXPECT_EQ(mail(2), helloBlock(true));
  EXPECT_EQ(mail(3), "game's\r\n" + helloBlock(true));
}

// The game moves names between the tool's open and its lock, after other
// players were served (what the run saw of the directory then no longer
// holds): a mail file renamed away keeps its old bytes and the player gets
// a new one; a player file's name made to lead to a mail file stops the
// run before a byte goes to that file.
TEST_F(LiveGame, NamesMovedBeforeTheLockAreSeen) {
  players(3);
  for (int p = 1; p <= 3; ++p) writeWholeFile(mailPath(p), "old\r\n");
  RunResult moved = runRedirected(dir.path(), "Hello\n\ny",
                                  {.environment = faultEnvironment("fcntl:MAIL2.DAT:rename>MAIL2.OLD")});
  EXPECT_EQ(moved.status, 0) << moved.output;
  EXPECT_EQ(readWholeFile(dir.file("MAIL2.OLD")), "old\r\n");
  EXPECT_EQ(mail(2), helloBlock(true));
  EXPECT_EQ(mail(3), "old\r\n" + helloBlock(true));

  for (int p = 1; p <= 3; ++p) writeWholeFile(mailPath(p), "old\r\n");
  RunResult linked = runRedirected(dir.path(), "Hello\n\ny",
                                   {.environment = faultEnvironment("fcntl:MAIL3.DAT:symlink>PLAYER.DAT")});
  EXPECT_EQ(linked.status, 1) << linked.output;
  EXPECT_NE(linked.output.find("#2.....done!"), std::string::npos) << linked.output;
  EXPECT_EQ(linked.output.find("#3.....done!"), std::string::npos) << linked.output;
  EXPECT_EQ(mail(2), "old\r\n" + helloBlock(true));
  EXPECT_EQ(mail(3), "old\r\n");
}

// A run that waits still ends at once, at a safe point, when asked to.
TEST_F(LiveGame, SignalEndsTheWait) {
  players(2);
  writeWholeFile(mailPath(2), "old\r\n");
  GameLock held(mailPath(2), LockKind::Flock);
  pid_t run = start();
  KillOnExit guard{run};
  ASSERT_TRUE(waitUntil([&] { return hasBlock(1); }));
  kill(run, SIGTERM);
  EXPECT_EQ(finish(run), 128 + SIGTERM);
  EXPECT_EQ(mail(2), "old\r\n");
}

// On a terminal the wait is told after a second, and the word goes when the
// file is free.
TEST_F(LiveGame, WaitIsShownOnTheTerminalUntilTheFileIsFree) {
  players(2);
  writeWholeFile(mailPath(2), "old\r\n");
  GameLock held(mailPath(2), LockKind::Flock);
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\r\ry");
  ASSERT_TRUE(pty.waitForText("(MAIL2.DAT in use, waiting)"));
  held.release();
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(pty.view().allText().find("in use"), std::string::npos) << pty.view().picture();
  EXPECT_NE(pty.view().allText().find("Sending message to player #2.....done!"), std::string::npos)
      << pty.view().picture();
  EXPECT_TRUE(hasBlock(2));
}

// The game saves the player file by copy and rename while the sysop types:
// the old file's inode is free for the first new mail file, which must not
// be taken for the player file, however the file is made.
TEST_F(LiveGame, PlayerFileSavedByRenameWhileTheSysopTypes) {
  for (const char* faults : {"", "open:<unnamed>:EOPNOTSUPP"}) {
    ScopedTempDir game;
    writeWholeFile(game.file("PLAYER.DAT"), playerFile(3));
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = game.path();
    if (*faults) o.environment = faultEnvironment(faults);
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
    writeWholeFile(game.file("PLAYER.NEW"), playerFile(3));
    ASSERT_EQ(rename(game.file("PLAYER.NEW").c_str(), game.file("PLAYER.DAT").c_str()), 0);
    pty.send("Hello\r\ry");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0) << faults << pty.view().picture();
    for (int p = 1; p <= 3; ++p)
      EXPECT_EQ(readWholeFile(game.file("MAIL" + std::to_string(p) + ".DAT")), helloBlock(true)) << faults << p;
  }
}

// The game saves the player file (truncate, then the records a few at a
// time, for about 12 ms) every third of a second while runs count it. Under
// its flock: a run that meets the save waits for it, and every count is
// whole. Without a lock: a count is whole, or the run ends to be tried
// later; never a count of part of the file, unless the save itself stood
// still half-way for as long as the tool waits for the file to stand still
// (a loaded machine that stops the saver so long): such a save cannot be
// told from a finished one, and the trial it met proves nothing.
TEST_F(LiveGame, PlayerFileSavedWhileItIsCountedIsCountedWhole) {
  constexpr int kPlayers = 40;
  constexpr long long kStalledSaveMs = 250;  // below the tool's wait, for the clocks' grain
  const std::string records = playerFile(kPlayers);
  // The saves the saver finished, and those of them that stood still
  // half-way that long.
  struct Saves {
    std::atomic<int> finished{0}, stalled{0};
  };
  void* shared = mmap(nullptr, sizeof(Saves), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* saves = new (shared) Saves;
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "under a lock" : "without a lock");
    ScopedTempDir game(memoryBackedFolder());
    writeWholeFile(game.file("PLAYER.DAT"), records);
    pid_t saver = fork();
    if (saver == 0) {
      int fd = open(game.file("PLAYER.DAT").c_str(), O_WRONLY);
      for (;;) {
        if (locked) flock(fd, LOCK_EX);
        timespec begun{}, ended{};
        clock_gettime(CLOCK_MONOTONIC, &begun);
        if (ftruncate(fd, 0) != 0) _exit(1);
        for (size_t at = 0; at < records.size(); at += 236 * 8) {
          size_t n = std::min<size_t>(236 * 8, records.size() - at);
          if (pwrite(fd, records.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) _exit(1);
          // Under its lock a save may take its time. Without one it takes
          // no pause of its own.
          if (locked) usleep(2000);
        }
        clock_gettime(CLOCK_MONOTONIC, &ended);
        if ((ended.tv_sec - begun.tv_sec) * 1000 + (ended.tv_nsec - begun.tv_nsec) / 1000000 >= kStalledSaveMs)
          saves->stalled.fetch_add(1);
        saves->finished.fetch_add(1);
        if (locked) flock(fd, LOCK_UN);
        usleep(300000);
      }
    }
    KillOnExit guardSaver{saver};
    for (int trial = 0; trial < 40; ++trial) {
      const int stalledBefore = saves->stalled.load();
      RunResult r = runRedirected(game.path(), "Hello\n\nn");
      if (!locked && r.status == 75) {
        EXPECT_EQ(reportLine(r.output), "Permission denied") << trial;
        continue;
      }
      ASSERT_EQ(r.status, 0) << trial << r.output;
      const bool whole = r.output.find("player #" + std::to_string(kPlayers) + ".....done!\r\n") != std::string::npos &&
                         r.output.find("player #" + std::to_string(kPlayers + 1)) == std::string::npos;
      // A stalled save is counted once it has finished: wait for the saver
      // to finish the save the run met.
      if (!whole && !locked) {
        const int finished = saves->finished.load();
        EXPECT_TRUE(waitUntil([&] { return saves->finished.load() > finished; }));
        if (saves->stalled.load() != stalledBefore) continue;
      }
      EXPECT_TRUE(whole) << trial << "\n" << r.output << r.errors;
    }
  }
  munmap(shared, sizeof(Saves));
}

// The player file as root: a link is followed only to a file of the link's
// own owner, whose mail files then get that owner.
TEST_F(LiveGame, PlayerFileLinkAsRootIsFollowedOnlyToItsOwnersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ScopedTempDir elsewhere;
  writeWholeFile(elsewhere.file("players"), playerFile(2));
  ASSERT_EQ(symlink(elsewhere.file("players").c_str(), dir.file("PLAYER.DAT").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("PLAYER.DAT").c_str(), kGame, kGameGroup), 0);
  RunResult refused = runRedirected(dir.path(), "Hello\n\ny");  // root's file through the game's link
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(reportLine(refused.output), "Path/File access error");
  EXPECT_EQ(refused.output.find("RezaRezOp"), std::string::npos);
  EXPECT_FALSE(fileExists(mailPath(1)));

  ASSERT_EQ(chown(elsewhere.file("players").c_str(), kGame, 0), 0);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny");
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(stat(mailPath(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kGame));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kGameGroup));
}

// A node watching the directory never sees a new mail file that is empty,
// short or not yet the game's: each appears with its block and its rights.
TEST_F(LiveGame, WatcherNeverSeesANewMailFileUnfinished) {
  constexpr int kPlayers = 300;
  ScopedTempDir game(memoryBackedFolder());
  writeWholeFile(game.file("PLAYER.DAT"), playerFile(kPlayers));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(game.file("PLAYER.DAT").c_str(), kGame, kGameGroup), 0);
  }
  ASSERT_EQ(chmod(game.file("PLAYER.DAT").c_str(), 0660), 0);
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, game.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::atomic<bool> stop{false};
  std::vector<std::string> faults;
  std::set<std::string> seen;
  std::thread watcher([&] {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      // Set once the run is over: the events still queued are read first.
      const bool over = stop.load();
      ssize_t n = read(watch, buf, sizeof buf);
      if (n <= 0) {
        if (over) break;
        usleep(200);
        continue;
      }
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        std::string name = e->len ? e->name : "";
        if (name.rfind("MAIL", 0) != 0) continue;
        seen.insert(name);
        int fd = open(game.file(name).c_str(), O_RDONLY);  // at once, as a node would
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
          faults.push_back(name + ": cannot be opened");
        } else {
          if (st.st_size != static_cast<off_t>(helloBlock(true).size())) faults.push_back(name + ": not whole");
          if ((st.st_mode & 0777) != 0660) faults.push_back(name + ": mode");
          if (root && (st.st_uid != static_cast<uid_t>(kGame) || st.st_gid != static_cast<gid_t>(kGameGroup)))
            faults.push_back(name + ": owner");
        }
        if (fd >= 0) close(fd);
      }
    }
  });
  mode_t old = umask(077);
  RunResult r = runRedirected(game.path(), "Hello\n\ny");
  umask(old);
  stop.store(true);
  watcher.join();
  close(watch);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(seen.size(), static_cast<size_t>(kPlayers));
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

// A sysop in the game's group, not root, with umask 077, in a set-group-ID
// directory: a new mail file gets the player file's read and write bits and
// the directory's group, and the group what the game, the player file's
// owner, has of it, so that the game can use the file the sysop owns.
TEST_F(LiveGame, NewMailFileOfASysopInTheGamesGroupIsTheGames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the scene and run as another user";
  struct Case {
    mode_t player, mail;
  } cases[] = {{0664, 0664}, {0640, 0660}, {0644, 0664}};
  for (const Case& c : cases) {
    ::unlink(mailPath(1).c_str());
    ASSERT_EQ(chown(dir.path().c_str(), kGame, kGameGroup), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02777), 0);
    players(1);
    ASSERT_EQ(chown(dir.file("PLAYER.DAT").c_str(), kGame, kGameGroup), 0);
    ASSERT_EQ(chmod(dir.file("PLAYER.DAT").c_str(), c.player), 0);
    mode_t old = umask(077);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = true, .group = kGameGroup});
    umask(old);
    EXPECT_EQ(r.status, 0) << std::oct << c.player << r.output;
    struct stat st {};
    ASSERT_EQ(stat(mailPath(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mail) << std::oct << c.player;
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kGameGroup));
    EXPECT_EQ(mail(1), helloBlock(true));
  }
}

// POSIX ACLs as the file system keeps them in their extended attributes.
struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
  bool operator==(const AclEntry&) const = default;
};
constexpr uint16_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

std::string aclBytes(const std::vector<AclEntry>& entries) {
  std::string b = std::string("\x02\x00\x00\x00", 4);
  for (const AclEntry& e : entries) {
    char raw[8];
    std::memcpy(raw, &e.tag, 2);
    std::memcpy(raw + 2, &e.perm, 2);
    std::memcpy(raw + 4, &e.id, 4);
    b.append(raw, 8);
  }
  return b;
}

std::vector<AclEntry> aclOf(const std::string& path) {
  char buf[512];
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  std::vector<AclEntry> entries;
  for (ssize_t at = 4; at + 8 <= n; at += 8) {
    AclEntry e{};
    std::memcpy(&e.tag, buf + at, 2);
    std::memcpy(&e.perm, buf + at + 2, 2);
    std::memcpy(&e.id, buf + at + 4, 4);
    entries.push_back(e);
  }
  return entries;
}

// A directory's default ACL stands on a new mail file as the directory gives
// it; a player file's own ACL is the mail file's, without execute rights.
TEST_F(LiveGame, AclsOfTheGameDirectoryAndThePlayerFileHold) {
  players(1);
  const std::vector<AclEntry> inherited = {{kUserObj, 6, kNoId}, {kUser, 6, kGame},  {kGroupObj, 4, kNoId},
                                           {kMask, 6, kNoId},    {kOther, 4, kNoId}};
  std::string bytes = aclBytes(inherited);
  if (setxattr(dir.path().c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  ASSERT_EQ(chmod(dir.file("PLAYER.DAT").c_str(), 0640), 0);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(aclOf(mailPath(1)), inherited);
  EXPECT_EQ(mail(1), helloBlock(true));

  ::unlink(mailPath(1).c_str());
  ASSERT_EQ(removexattr(dir.path().c_str(), "system.posix_acl_default"), 0);
  std::string own = aclBytes({{kUserObj, 7, kNoId}, {kUser, 7, kGame}, {kGroupObj, 4, kNoId}, {kMask, 7, kNoId},
                              {kOther, 0, kNoId}});
  ASSERT_EQ(setxattr(dir.file("PLAYER.DAT").c_str(), "system.posix_acl_access", own.data(), own.size(), 0), 0);
  r = runRedirected(dir.path(), "Hello\n\ny");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<AclEntry> wanted = {{kUserObj, 6, kNoId}, {kUser, 6, kGame},  {kGroupObj, 4, kNoId},
                                        {kMask, 6, kNoId},    {kOther, 0, kNoId}};
  EXPECT_EQ(aclOf(mailPath(1)), wanted);
  struct stat st {};
  ASSERT_EQ(stat(mailPath(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);  // the mask stands for the group bits
}

// A run killed outright while it delivers with its output in a log: the log
// names, line by line, exactly the players whose files have the block; only
// the player in hand at the kill may have it unnamed.
TEST_F(LiveGame, LogOfAKilledRunNamesThePlayersWithTheBlock) {
  constexpr int kPlayers = 2000;
  ScopedTempDir game(memoryBackedFolder());
  writeWholeFile(game.file("PLAYER.DAT"), playerFile(kPlayers));
  for (int p = 1; p <= kPlayers; p += 2) writeWholeFile(game.file("MAIL" + std::to_string(p) + ".DAT"), "old\r\n");
  // The run cannot end before the kill, wherever the kill finds it.
  GameLock last(game.file("MAIL" + std::to_string(kPlayers - 1) + ".DAT"), LockKind::Flock);
  ASSERT_GE(last.fd, 0);
  writeWholeFile(io.file("in"), "Hello\n\ny");
  pid_t run = startTool({.directory = game.path(), .inputPath = io.file("in"), .outputPath = io.file("out")});
  KillOnExit guard{run};
  const std::string progress = "Sending message to player #";
  ASSERT_TRUE(waitUntil([&] { return output().find(progress + "50...") != std::string::npos; }));
  kill(run, SIGKILL);
  finish(run);
  const std::string log = output();
  ASSERT_EQ(log.substr(log.size() - 2), "\r\n") << "a line cut short";
  int named = 0;
  for (size_t at = log.find(progress); at != std::string::npos; at = log.find(progress, at + 1)) {
    ASSERT_EQ(log.compare(at, progress.size() + std::to_string(named + 1).size() + 10,
                          progress + std::to_string(named + 1) + ".....done!"), 0)
        << log.substr(at, 60);
    ++named;
  }
  ASSERT_LT(named, kPlayers);
  for (int p = 1; p <= kPlayers; ++p) {
    std::string m = readWholeFile(game.file("MAIL" + std::to_string(p) + ".DAT"));
    const std::string before = p % 2 ? "old\r\n" : "";
    if (p <= named) EXPECT_EQ(m, before + helloBlock(true)) << p;
    else if (p > named + 1) EXPECT_EQ(m, before) << p;
    else EXPECT_TRUE(m == before || m == before + helloBlock(true)) << p;
  }
}

}  // namespace
