// The delivery's progress lines on a terminal: the screen a long delivery
// leaves, lines that go out together at most once a frame, and a line that
// never waits unseen while the run is held up.
#include "game_files.h"
#include "pty_harness.h"

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kPlayers = 9999;
constexpr int64_t kFrameNs = 16'000'000;

std::string mailName(int player) { return "MAIL" + std::to_string(player) + ".DAT"; }
std::string progressLine(int player) { return "Sending message to player #" + std::to_string(player) + ".....done!"; }

// The tool's terminal writes as bench/tty_writes.cpp notes them.
struct TerminalWrites {
  int64_t all = 0;
  int64_t delivery = 0;  // those that carry progress lines
  int64_t first = 0;     // its time, ns
  int64_t previous = 0;  // the time of the one before the last
  int64_t last = 0;
};

TerminalWrites readWrites(const std::string& path) {
  TerminalWrites w;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    if (read(fd, &w, sizeof w) != static_cast<ssize_t>(sizeof w)) w = {};
    close(fd);
  }
  return w;
}

struct Progress : ::testing::Test {
  // What is tested is the screen, not the disk: 9,999 files go to memory.
  ScopedTempDir dir{memoryBackedFolder()};
  void SetUp() override {
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(kPlayers));
    for (int p = 1; p <= kPlayers; ++p) writeWholeFile(dir.file(mailName(p)), "");
  }
  // The run counts its terminal writes; `faults` as the fault shim takes them.
  PtyOptions options(const std::string& faults = "") const {
    PtyOptions o;
    o.directory = dir.path();
    std::string preload = REZ_TTY_WRITES_LIB;
    if (!faults.empty()) {
      o.environment = faultEnvironment(faults);
      preload += " " + o.environment[0].substr(std::string("LD_PRELOAD=").size());
      o.environment[0] = "LD_PRELOAD=" + preload;
    } else {
      o.environment = {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    o.environment.push_back("REZ_TTY_WRITES=" + dir.file("writes"));
    return o;
  }
};

TEST_F(Progress, LongDeliveryLeavesTheSameScreenInAWriteAFrame) {
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(typeHelloAtEachPrompt(pty, "n"));
  ASSERT_TRUE(pty.waitExit(120000));
  EXPECT_EQ(pty.exitCode(), 0);
  const VtermView& v = pty.view();
  // The last 22 players in the rows above the shell's, in bright white.
  for (int row = 1; row <= 22; ++row) {
    EXPECT_EQ(v.trimmedRow(row), progressLine(kPlayers - 22 + row)) << "row " << row;
    EXPECT_EQ(v.foreground(row, 1), ansi::kBrightWhite) << "row " << row;
  }
  EXPECT_EQ(v.trimmedRow(23), "");
  EXPECT_EQ(v.trimmedRow(24), "");
  EXPECT_EQ(v.cursorRow(), 23);
  EXPECT_EQ(v.cursorCol(), 1);
  EXPECT_TRUE(v.cursorVisible());
  EXPECT_NE(readWholeFile(dir.file(mailName(kPlayers))).find("Hello"), std::string::npos);

  // Writes of the delivery at least a frame apart, but for the last line,
  // which goes out at once: a loaded machine only spreads them further.
  TerminalWrites w = readWrites(dir.file("writes"));
  ASSERT_GE(w.delivery, 2);
  EXPECT_LE((w.delivery - 2) * kFrameNs, w.previous - w.first)
      << w.delivery << " writes in " << (w.last - w.first) / 1000000 << " ms";
}

TEST_F(Progress, LineIsShownWhileTheNextPlayerHoldsTheRunUp) {
  // Player 5000's write is held up for seconds, as by a slow disk or a lock:
  // by then the lines of the players before, and that player's own, are on
  // the screen, well before the run gets on.
  PtySession pty(24, 80);
  pty.start(options("pwrite:MAIL5000.DAT:sleep3000"));
  ASSERT_TRUE(typeHelloAtEachPrompt(pty, "n"));
  ASSERT_TRUE(pty.waitForText("Sending message to player #5000...", 60000));
  EXPECT_EQ(readWholeFile(dir.file(mailName(5000))), "") << "the line came only after the held-up write";
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(22), progressLine(4999));
  EXPECT_EQ(v.trimmedRow(23), "Sending message to player #5000...");
  ASSERT_TRUE(pty.waitExit(120000));
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(v.trimmedRow(22), progressLine(kPlayers));
}

}  // namespace
