// Device faults that no file system here raises on demand, injected into the
// tool's calls by the preloaded fault shim: each failure code, what every
// player's file holds after it, and a failed close after a failed write.
#include "game_files.h"
#include "pty_harness.h"

#include <gtest/gtest.h>
#include <regex>


namespace {

// The report lines for these messages, as the tool writes them one after the other.
std::string reportsPattern(const std::vector<std::string>& messages) {
  std::string pattern;
  for (const std::string& m : messages)
    pattern += "\r\n" + m + " in module REZAREZ  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
  return pattern;
}

struct DeviceFault : ::testing::Test {
  ScopedTempDir dir;
  const std::string players = playerFile({"VARN", "one", "two", "three"});
  const std::string old1 = "`%first\r\n\x1a";
  // A mark well before the end: a failed write has overwritten old bytes to undo.
  const std::string old2 = "`%second\r\n\x1a" + std::string(100, 'o');
  void SetUp() override {
    writeWholeFile(dir.file("PLAYER.DAT"), players);
    writeWholeFile(dir.file("MAIL1.DAT"), old1);
    writeWholeFile(dir.file("MAIL2.DAT"), old2);
  }
  std::string mail(int p) { return readWholeFile(dir.file("MAIL" + std::to_string(p) + ".DAT")); }
};

TEST_F(DeviceFault, EachCodeStopsAtThePlayerInHandWithEveryFileWholeOrAsBefore) {
  const std::string block = helloBlock(true);
  const std::string new1 = old1.substr(0, old1.size() - 1) + block;
  const std::string new2 = "`%second\r\n" + block;  // the block passes the old end: no mark follows
  struct Case {
    std::string faults;
    std::vector<std::string> reports;
    int player;           // whose file was in hand: 0 for PLAYER.DAT
    bool inHandWhole;     // the block reached it (only a close failed), else it is as before
    int status = 1;
  } cases[] = {
      {"pwrite:MAIL2.DAT:EIO", {"Device I/O error"}, 2, false},
      {"pread:PLAYER.DAT:EIO", {"Device I/O error"}, 0, false},
      {"open:MAIL2.DAT:ENXIO", {"Device unavailable"}, 2, false},
      {"pread:MAIL2.DAT:ENODEV", {"Device unavailable"}, 2, false},
      {"fstat:MAIL2.DAT:ENOMEDIUM", {"Disk not ready"}, 2, false},
      {"pwrite:MAIL2.DAT:ENOMEDIUM", {"Disk not ready"}, 2, false},
      {"pread:MAIL2.DAT:EMEDIUMTYPE", {"Disk-media error"}, 2, false},
      {"open:PLAYER.DAT:ENOMEM", {"Out of memory"}, 0, false},
      {"open:MAIL2.DAT:ENOMEM", {"Out of memory"}, 2, false},
      // No free inode for the new file: a full disk passes later.
      {"open:<unnamed>:ENOSPC", {"Too many files"}, 3, false, 75},
      {"pwrite:<unnamed>:EIO", {"Device I/O error"}, 3, false},
      {"close:MAIL2.DAT:EIO", {"Device I/O error"}, 2, true},
      // Closing after a failed write fails too: both are reported, in order.
      {"pwrite:MAIL2.DAT:EIO;close:MAIL2.DAT:EIO", {"Device I/O error", "Device I/O error"}, 2, false},
      {"pwrite:MAIL2.DAT:ENOSPC;close:MAIL2.DAT:ENODEV", {"Disk full", "Device unavailable"}, 2, false, 75},
  };
  for (const Case& c : cases) {
    SetUp();
    ::unlink(dir.file("MAIL3.DAT").c_str());
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.environment = faultEnvironment(c.faults)});
    EXPECT_EQ(r.status, c.status) << c.faults;
    std::string before = c.player == 0 ? "" : "Sending message to player #" + std::to_string(c.player) + "...";
    EXPECT_TRUE(std::regex_search(r.output, std::regex(before + reportsPattern(c.reports) + "$"))) << c.faults
                                                                                                   << "\n" << r.output;
    EXPECT_EQ(c.player == 0, r.output.find("RezaRezOp") == std::string::npos) << c.faults;
    EXPECT_EQ(readWholeFile(dir.file("PLAYER.DAT")), players) << c.faults;
    EXPECT_EQ(mail(1), c.player > 1 ? new1 : old1) << c.faults;
    bool whole2 = c.player > 2 || (c.player == 2 && c.inHandWhole);
    EXPECT_EQ(mail(2), whole2 ? new2 : old2) << c.faults;
    EXPECT_FALSE(fileExists(dir.file("MAIL3.DAT"))) << c.faults;
  }
}

TEST_F(DeviceFault, FailedCloseAfterAFailedWriteIsReportedBeforeTheOneKeyWait) {
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  o.environment = faultEnvironment("pwrite:MAIL2.DAT:ENOSPC;close:MAIL2.DAT:EIO");
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\r\r\r");
  ASSERT_TRUE(pty.waitForText("Hit any key to return to system"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(8), "Sending message to player #2...");
  EXPECT_TRUE(std::regex_match(v.trimmedRow(9), std::regex("Disk full in module.*"))) << v.picture();
  EXPECT_EQ(v.trimmedRow(10), "");
  EXPECT_TRUE(std::regex_match(v.trimmedRow(11), std::regex("Device I/O error in module.*"))) << v.picture();
  EXPECT_EQ(v.trimmedRow(12), "");
  EXPECT_EQ(v.trimmedRow(13), "Hit any key to return to system");
  ASSERT_TRUE(pty.pressUntilExit("x"));
  EXPECT_EQ(pty.exitCode(), 75);  // a full disk passes later
  EXPECT_EQ(v.allText().find("Hit any key", v.allText().find("Hit any key") + 1), std::string::npos);
  EXPECT_EQ(mail(2), old2);
  EXPECT_EQ(readWholeFile(dir.file("PLAYER.DAT")), players);
}

// A player file cut short by another program while it is counted (600
// records, cut to two, or to two and part of a third): it is counted again,
// and none gets a mail file for a record that is gone.
TEST_F(DeviceFault, PlayerFileThatShrinksDuringTheCountCountsWhatWasRead) {
  std::string many = playerFile({"VARN"});
  for (int i = 1; i < 600; ++i) many += playerRecord(3, "abc");
  for (long cut : {472L, 473L, 472L + 100}) {
    SetUp();
    writeWholeFile(dir.file("PLAYER.DAT"), many);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny",
                                {.environment = faultEnvironment("pread:PLAYER.DAT:shrink" + std::to_string(cut))});
    EXPECT_EQ(r.status, 0) << cut << r.output;
    EXPECT_EQ(mail(1), old1.substr(0, old1.size() - 1) + helloBlock(true)) << cut;
    EXPECT_EQ(mail(2), old2) << cut;
    EXPECT_FALSE(fileExists(dir.file("MAIL3.DAT"))) << cut;
  }
}

// A player file that changes during each of three counts is being written
// all the time: the run ends before the banner, to be tried later.
TEST_F(DeviceFault, PlayerFileThatKeepsChangingIsTriedLater) {
  std::string many = playerFile({"VARN"});
  for (int i = 1; i < 600; ++i) many += playerRecord(3, "abc");
  writeWholeFile(dir.file("PLAYER.DAT"), many);
  // Reads 1 and 2 are the first count's (it reads on to the end), 3 and 4
  // the second's and the third's.
  RunResult r = runRedirected(
      dir.path(), "Hello\n\ny",
      {.environment = faultEnvironment("pread:PLAYER.DAT:shrink572:1;pread:PLAYER.DAT:shrink472:3;"
                                       "pread:PLAYER.DAT:shrink236:4")});
  EXPECT_EQ(r.status, 75) << r.output;
  EXPECT_EQ(reportLine(r.output), "Permission denied");
  EXPECT_EQ(r.output.find("RezaRezOp"), std::string::npos);
  EXPECT_EQ(mail(1), old1);
}

// "..done!" says that player's block is on disk: each file is synced before
// it, a new file's name too, and a failed sync is that player's failure, with
// the file as it was. The whole file system is never synced.
TEST_F(DeviceFault, EachBlockIsSyncedBeforeItsDone) {
  const std::string block = helloBlock(true);
  struct Case {
    const char* what;
    std::string faults;
    int status;
    int player;        // the player whose sync failed; 0: none did
    bool named = false;  // the new MAIL3.DAT has its name and the block
    const char* report = "Device I/O error";
  } cases[] = {
      {"an existing file", "fdatasync:MAIL2.DAT:EIO", 1, 2},
      {"a full disk at the sync", "fdatasync:MAIL1.DAT:ENOSPC", 75, 1, false, "Disk full"},
      {"a new file", "fdatasync:<unnamed>:EIO", 1, 3},
      // The block is whole under the name; only the name may not be on disk.
      {"a new file's name", "fsync:=.:EIO", 1, 3, true},
      {"no sync of a whole file system", "syncfs:=.:EIO;syncfs:MAIL:EIO;syncfs:<unnamed>:EIO", 0, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    ::unlink(dir.file("MAIL3.DAT").c_str());
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.environment = faultEnvironment(c.faults)});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    if (c.player > 0) {
      std::string before = "Sending message to player #" + std::to_string(c.player) + "...";
      EXPECT_TRUE(std::regex_search(r.output, std::regex(before + reportsPattern({c.report}) + "$")))
          << c.what << "\n" << r.output;
    }
    const bool all = c.player == 0;
    EXPECT_EQ(mail(1), all || c.player > 1 ? old1.substr(0, old1.size() - 1) + block : old1) << c.what;
    EXPECT_EQ(mail(2), all || c.player > 2 ? "`%second\r\n" + block : old2) << c.what;
    if (c.named) EXPECT_EQ(mail(3), block) << c.what;
    else EXPECT_FALSE(fileExists(dir.file("MAIL3.DAT"))) << c.what;
  }
}

}  // namespace
