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
      {"open:MAIL3.DAT:ENOSPC:2", {"Too many files"}, 3, false},  // the second open creates it
      {"close:MAIL2.DAT:EIO", {"Device I/O error"}, 2, true},
      // Closing after a failed write fails too: both are reported, in order.
      {"pwrite:MAIL2.DAT:EIO;close:MAIL2.DAT:EIO", {"Device I/O error", "Device I/O error"}, 2, false},
      {"pwrite:MAIL2.DAT:ENOSPC;close:MAIL2.DAT:ENODEV", {"Disk full", "Device unavailable"}, 2, false},
  };
  for (const Case& c : cases) {
    SetUp();
    ::unlink(dir.file("MAIL3.DAT").c_str());
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.environment = faultEnvironment(c.faults)});
    // A full disk may pass by itself: try again later.
    EXPECT_EQ(r.status, c.reports[0] == "Disk full" ? 75 : 1) << c.faults;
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
  EXPECT_EQ(pty.exitCode(), 75);
  EXPECT_EQ(v.allText().find("Hit any key", v.allText().find("Hit any key") + 1), std::string::npos);
  EXPECT_EQ(mail(2), old2);
  EXPECT_EQ(readWholeFile(dir.file("PLAYER.DAT")), players);
}

// A player file cut short by another program while it is counted (600
// records, cut to two, or to two and part of a third): only the players read
// are counted, and none gets a mail file for a record that is gone.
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

// Status 0 says the blocks are on disk: one sync of the file system after the
// last block, at every ending of a run that wrote one, and its failure told.
TEST_F(DeviceFault, BlocksAreSyncedOnceBeforeTheRunSaysItIsDone) {
  struct Case {
    const char* what;
    std::string faults, input;
    int status;
    std::vector<std::string> reports;  // after the last progress text
  } cases[] = {
      {"a failing sync", "syncfs:.:EIO", "Hello\n\ny", 1, {"Device I/O error"}},
      {"a full disk at the sync", "syncfs:.:ENOSPC", "Hello\n\ny", 75, {"Disk full"}},
      {"only one sync", "syncfs:.:EIO:2", "Hello\n\ny", 0, {}},
      {"nothing written, nothing synced", "syncfs:.:EIO", "\n", 0, {}},
      {"a failure, then the sync", "pwrite:MAIL3.DAT:EIO;syncfs:.:EIO", "Hello\n\ny", 1,
       {"Device I/O error", "Device I/O error"}},
      // The directory cannot be opened: the file last written names the file
      // system.
      {"a directory that cannot be read", "open:=.:EACCES;syncfs:MAIL3.DAT:EIO", "Hello\n\ny", 1,
       {"Device I/O error"}},
  };
  for (const Case& c : cases) {
    SetUp();
    ::unlink(dir.file("MAIL3.DAT").c_str());
    RunResult r = runRedirected(dir.path(), c.input, {.environment = faultEnvironment(c.faults)});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    if (!c.reports.empty()) {
      std::string last = c.reports.size() == 1 ? "#3.....done!\r\n" : "#3...";
      EXPECT_TRUE(std::regex_search(r.output, std::regex(last + reportsPattern(c.reports) + "$")))
          << c.what << "\n" << r.output;
    }
    if (c.input != "\n") {
      EXPECT_EQ(mail(1), old1.substr(0, old1.size() - 1) + helloBlock(true)) << c.what;
    }
  }
}

}  // namespace
