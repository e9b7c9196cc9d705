// The game directory as the game shares it: the owner of what the run
// creates, the game's own locks, the attributes the mode bits stand for,
// names the game creates while the sysop types, and the player file only read.
#include "game_files.h"
#include "pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct GameDirectory : ::testing::Test {
  ScopedTempDir dir;
  void players(int n) { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(n)); }
  std::string mail(int p) { return readWholeFile(dir.file("MAIL" + std::to_string(p) + ".DAT")); }
  struct stat statOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::lstat(dir.file(name).c_str(), &st), 0) << name;
    return st;
  }
};

// A game that runs as its own user, with the sysop as root: the game must be
// able to read and rewrite what the run creates, whatever the sysop's umask.
TEST_F(GameDirectory, FilesCreatedAsRootBelongToTheGame) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  constexpr uid_t kGame = 4242;
  constexpr gid_t kGameGroup = 4343;
  struct Case {
    mode_t playerMode, umask, mailMode;
  } cases[] = {
      {0640, 022, 0640},   // the game's bits, not the umask's
      {0660, 077, 0660},   // a strict umask takes nothing from the game
      {04755, 022, 0644},  // never an execute or set-id bit
      {0444, 022, 0644},   // the owner always reads and writes
  };
  for (const Case& c : cases) {
    players(2);
    ::unlink(dir.file("MAIL1.DAT").c_str());
    writeWholeFile(dir.file("MAIL2.DAT"), "old\r\n");  // an existing file keeps owner and mode
    ASSERT_EQ(chown(dir.file("PLAYER.DAT").c_str(), kGame, kGameGroup), 0);
    ASSERT_EQ(chmod(dir.file("PLAYER.DAT").c_str(), c.playerMode), 0);
    mode_t old = umask(c.umask);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny");
    umask(old);
    EXPECT_EQ(r.status, 0) << r.output;
    struct stat created = statOf("MAIL1.DAT"), kept = statOf("MAIL2.DAT");
    EXPECT_EQ(created.st_uid, kGame);
    EXPECT_EQ(created.st_gid, kGameGroup);
    EXPECT_EQ(created.st_mode & 07777, c.mailMode) << std::oct << c.playerMode;
    EXPECT_EQ(kept.st_uid, 0u);
    EXPECT_EQ(kept.st_mode & 07777, 0644u);
    EXPECT_EQ(mail(1), helloBlock(true));
  }

  // A missing player file is the directory owner's, with the normal mode.
  ::unlink(dir.file("PLAYER.DAT").c_str());
  ASSERT_EQ(chown(dir.path().c_str(), kGame, kGameGroup), 0);
  mode_t old = umask(027);
  RunResult r = runRedirected(dir.path(), "\n");
  umask(old);
  EXPECT_EQ(r.status, 0);
  struct stat player = statOf("PLAYER.DAT");
  EXPECT_EQ(player.st_uid, kGame);
  EXPECT_EQ(player.st_gid, kGameGroup);
  EXPECT_EQ(player.st_mode & 07777, 0640u);
  EXPECT_EQ(player.st_size, 0);
}

// Where no file can be made without a name, a new file is created under its
// name: another run or the game may open it as soon as it exists, so it is
// the game's before its lock is even tried; held then, it is waited for.
TEST_F(GameDirectory, NewFileCreatedByNameIsTheGamesBeforeItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  players(1);
  ASSERT_EQ(chown(dir.file("PLAYER.DAT").c_str(), 4242, 4343), 0);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny",
                              {.arguments = {"--lock-wait", "0"},
                               .environment = faultEnvironment("open:<unnamed>:EOPNOTSUPP;fcntl:MAIL1.DAT:EAGAIN")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("#1.....in use, tried again at the end\r\nSending message to player #1.....done!\r\n"),
            std::string::npos) << r.output;
  struct stat made = statOf("MAIL1.DAT");
  EXPECT_EQ(made.st_uid, 4242u);
  EXPECT_EQ(made.st_gid, 4343u);
  EXPECT_EQ(mail(1), helloBlock(true));
}

TEST_F(GameDirectory, FilesCreatedByAnotherUserAreTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  chmod(dir.path().c_str(), 0777);
  RunResult count = runRedirected(dir.path(), "\n", {.unprivileged = true});
  EXPECT_EQ(count.status, 0);
  EXPECT_EQ(statOf("PLAYER.DAT").st_uid, 65534u);
  players(1);
  chmod(dir.file("PLAYER.DAT").c_str(), 0644);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = true});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(statOf("MAIL1.DAT").st_uid, 65534u);
  EXPECT_EQ(mail(1), helloBlock(true));
}

// On Linux an flock(2) and an fcntl lock do not see each other; a game may
// use either, so both are taken on a mail file and both are looked for.
TEST_F(GameDirectory, TheGamesFlockIsSeen) {
  players(2);
  writeWholeFile(dir.file("MAIL2.DAT"), "the game's\r\n");
  int game = open(dir.file("MAIL2.DAT").c_str(), O_RDWR);
  ASSERT_GE(game, 0);
  ASSERT_EQ(flock(game, LOCK_EX | LOCK_NB), 0);
  const ToolOptions noWait{.arguments = {"--lock-wait", "0"}};
  RunResult held = runRedirected(dir.path(), "Hello\n\ny", noWait);
  EXPECT_EQ(held.status, 75);
  EXPECT_NE(held.output.find("#1.....done!\r\nSending message to player #2.....in use, tried again at the end\r\n"
                             "Sending message to player #2.....still in use, not sent\r\n"),
            std::string::npos) << held.output;
  EXPECT_EQ(held.errors.rfind("rezarezop: MAIL2.DAT (player 2): held by another program", 0), 0u) << held.errors;
  EXPECT_NE(held.errors.find("\nrezarezop --players 2 < "), std::string::npos) << held.errors;
  EXPECT_EQ(mail(1), helloBlock(true));
  EXPECT_EQ(mail(2), "the game's\r\n");
  close(game);
  EXPECT_EQ(runRedirected(dir.path(), "Hello\n\ny", noWait).status, 0);
  EXPECT_EQ(mail(2), "the game's\r\n" + helloBlock(true));

  // The player file: the game writing it (an exclusive flock) stops the
  // count; a reader (a shared one) does not.
  struct Case {
    int lock;
    int status;
  } cases[] = {{LOCK_EX, 75}, {LOCK_SH, 0}};
  for (const Case& c : cases) {
    int player = open(dir.file("PLAYER.DAT").c_str(), O_RDONLY);
    ASSERT_EQ(flock(player, c.lock | LOCK_NB), 0);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", noWait);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status != 0) {
      EXPECT_EQ(reportLine(r.output), "Permission denied");
      EXPECT_EQ(r.output.find("RezaRezOp"), std::string::npos);
    }
    close(player);
  }
}

// The mode bits stand for the DOS attributes for every user: root, who
// passes every permission check, is refused as the owner is. A file with a
// second name may be anyone's file anywhere on the file system.
TEST_F(GameDirectory, ReadOnlyWriteOnlyAndLinkedMailFilesAreRefusedForEveryUser) {
  ScopedTempDir outside;
  struct Case {
    const char* what;
    mode_t mode;      // of MAIL2.DAT
    bool linked;      // MAIL2.DAT is a second name of a file outside
  } cases[] = {{"read-only", 0444, false},
               {"write-only", 0222, false},
               {"no bits at all", 0, false},
               {"a hard link out of the directory", 0666, true}};
  for (bool unprivileged : {false, true}) {
    if (unprivileged && geteuid() != 0) continue;
    for (const Case& c : cases) {
      players(3);
      chmod(dir.path().c_str(), 0777);
      ::unlink(dir.file("MAIL1.DAT").c_str());
      ::unlink(dir.file("MAIL2.DAT").c_str());
      ::unlink(outside.file("theirs").c_str());
      if (c.linked) {
        writeWholeFile(outside.file("theirs"), "theirs\r\n");
        ASSERT_EQ(link(outside.file("theirs").c_str(), dir.file("MAIL2.DAT").c_str()), 0) << c.what;
      } else {
        writeWholeFile(dir.file("MAIL2.DAT"), "keep\r\n");
      }
      chmod(dir.file("MAIL2.DAT").c_str(), c.mode);
      RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = unprivileged});
      std::string who = std::string(c.what) + (unprivileged ? " as nobody" : " as root");
      EXPECT_EQ(r.status, 1) << who;
      EXPECT_EQ(reportLine(r.output), "Path/File access error") << who;
      EXPECT_NE(r.output.find("#1.....done!\r\nSending message to player #2...\r\nPath/File"), std::string::npos)
          << who << ": " << r.output;
      EXPECT_EQ(mail(1), helloBlock(true)) << who;
      chmod(dir.file("MAIL2.DAT").c_str(), 0644);
      EXPECT_EQ(mail(2), c.linked ? "theirs\r\n" : "keep\r\n") << who;
      EXPECT_FALSE(fileExists(dir.file("MAIL3.DAT"))) << who;
    }
  }
}

// The game's files in lower case, and the game creating mail2.dat while the
// sysop types: the block goes into it, not into a MAIL2.DAT beside it.
TEST_F(GameDirectory, NameCreatedInAnotherCaseWhileTheSysopTypes) {
  writeWholeFile(dir.file("player.dat"), playerFile({"VARN", "one", "two"}));
  writeWholeFile(dir.file("mail1.dat"), "one's\r\n");
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));  // the directory was listed at the count
  writeWholeFile(dir.file("mail2.dat"), "two's\r\n");
  // A change in the same clock tick as the listing leaves the time alike on
  // a coarse clock: the test sets it apart, as any later tick would.
  timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  pty.send("Hello\r\r\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(readWholeFile(dir.file("mail1.dat")), "one's\r\n" + helloBlock(true));
  EXPECT_EQ(readWholeFile(dir.file("mail2.dat")), "two's\r\n" + helloBlock(true));
  EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
  EXPECT_FALSE(fileExists(dir.file("MAIL2.DAT")));
}

// A link to nowhere is the player file's name taken, in any case: nothing is
// created beside it, and the run does not go on as a game of no players.
TEST_F(GameDirectory, DanglingPlayerFileInAnotherCaseIsPathNotFound) {
  for (const char* name : {"PLAYER.DAT", "player.dat"}) {
    ScopedTempDir d;
    ASSERT_EQ(symlink("gone", d.file(name).c_str()), 0);
    RunResult r = runRedirected(d.path(), "Hello\n\ny");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(reportLine(r.output), "Path not found") << name;
    EXPECT_FALSE(fileExists(d.file("gone"))) << name;
    if (std::string(name) != "PLAYER.DAT") {
      struct stat st {};
      EXPECT_NE(lstat(d.file("PLAYER.DAT").c_str(), &st), 0) << name;
    }
  }
}

// A new mail file that cannot take the block is not left behind empty.
TEST_F(GameDirectory, NewMailFileThatCannotBeWrittenIsRemoved) {
  players(2);
  writeWholeFile(dir.file("MAIL1.DAT"), "");
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.fileSizeLimit = 100});
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(reportLine(r.output), "Disk full");
  EXPECT_NE(r.output.find("Sending message to player #1...\r\nDisk full"), std::string::npos) << r.output;
  EXPECT_EQ(mail(1), "");  // it was there before: kept, as it was
  ::unlink(dir.file("MAIL1.DAT").c_str());
  r = runRedirected(dir.path(), "Hello\n\ny", {.fileSizeLimit = 100});
  EXPECT_EQ(reportLine(r.output), "Disk full");
  EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
  EXPECT_FALSE(fileExists(dir.file("MAIL2.DAT")));
}

// Anything that watches the player file (a backup or sync daemon) sees it
// opened and closed for reading only, whether it was there or not.
TEST_F(GameDirectory, PlayerFileIsOnlyRead) {
  for (bool missing : {false, true}) {
    if (missing) ::unlink(dir.file("PLAYER.DAT").c_str());
    else players(1);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY), 0);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny");
    EXPECT_EQ(r.status, 0);
    std::string seen;
    alignas(inotify_event) char buffer[16384];
    ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0 && std::string(e->name) == "PLAYER.DAT")
        seen += e->mask & IN_CLOSE_NOWRITE ? "read " : e->mask & IN_CLOSE_WRITE ? "written " : "modified ";
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    close(watch);
    EXPECT_EQ(seen, "read ") << (missing ? "created" : "there");
  }
}

}  // namespace
