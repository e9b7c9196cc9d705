// REZ_TRACE: the log of a terminal's bytes and keys, and the files it refuses.
#include "game_files.h"
#include "pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Trace : ::testing::Test {
  ScopedTempDir dir;
  ScopedTempDir logs;
  void SetUp() override { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(1)); }
};

bool hasRecord(const std::string& log, const std::string& pattern) {
  return std::regex_search(log, std::regex("(^|\n)[0-9]+ " + pattern + "\n"));
}

// What a plain file holds; nothing for any other kind of file (a FIFO is not opened).
std::string plainFileText(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? readWholeFile(path) : "";
}

TEST_F(Trace, ShowsTheBytesOfAKeyAndTheKeyDecoded) {
  const std::string log = logs.file("trace.log");
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  o.environment = {"REZ_TRACE=" + log};
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("ab");
  ASSERT_TRUE(pty.waitForText("1>ab"));
  pty.send("\x1b[D");  // Left: the cursor goes back over the b
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().cursorCol() == 4; }));
  pty.send("\r\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies?"));
  pty.send("n");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);

  const std::string text = readWholeFile(log);
  EXPECT_TRUE(hasRecord(text, R"(in "\\x1B\[D")")) << text;
  EXPECT_TRUE(hasRecord(text, "key scan 4B")) << text;
  EXPECT_TRUE(hasRecord(text, R"(key character 61 "a")")) << text;
  EXPECT_TRUE(hasRecord(text, "answer position [0-9]+;[0-9]+")) << text;  // the start's cursor query
  EXPECT_TRUE(hasRecord(text, R"(out ".*1>.*")")) << text;
  // The escapes keep the log text: no control byte but the line ends.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A name that another may have planted or that is no plain file of the
// user's own gets no byte; the run goes on without a trace and says so once.
// A plain file of one's own is appended to.
TEST_F(Trace, TakesOnlyAPlainFileOfTheUsersOwn) {
  const std::string target = logs.file("target");
  struct Case {
    const char* what;
    bool (*make)(const std::string& name, const std::string& target);
    bool refused;
  } cases[] = {
      {"a symbolic link", [](const std::string& n, const std::string& t) { return symlink(t.c_str(), n.c_str()) == 0; },
       true},
      {"a dangling symbolic link",
       [](const std::string& n, const std::string& t) { return symlink((t + ".new").c_str(), n.c_str()) == 0; }, true},
      {"a hard link", [](const std::string& n, const std::string& t) { return link(t.c_str(), n.c_str()) == 0; }, true},
      {"a FIFO without a reader", [](const std::string& n, const std::string&) { return mkfifo(n.c_str(), 0600) == 0; },
       true},
      {"a directory", [](const std::string& n, const std::string&) { return mkdir(n.c_str(), 0700) == 0; }, true},
      {"another user's file",
       [](const std::string& n, const std::string&) {
         writeWholeFile(n, "theirs\n");
         return geteuid() == 0 ? chown(n.c_str(), 4242, 4242) == 0 : true;
       },
       geteuid() == 0},
      {"a file of one's own",
       [](const std::string& n, const std::string&) {
         writeWholeFile(n, "earlier\n");
         return chmod(n.c_str(), 0600) == 0;
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    writeWholeFile(target, "kept\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string name = logs.file("trace" + std::to_string(++n));
    ASSERT_TRUE(c.make(name, target)) << c.what;
    const std::string before = plainFileText(name);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.environment = {"REZ_TRACE=" + name}});
    EXPECT_EQ(r.status, 0) << c.what << r.errors;
    EXPECT_EQ(readWholeFile(dir.file("MAIL1.DAT")), helloBlock(true)) << c.what;
    ::unlink(dir.file("MAIL1.DAT").c_str());
    EXPECT_EQ(readWholeFile(target), "kept\n") << c.what;
    EXPECT_FALSE(fileExists(target + ".new")) << c.what;
    const std::string notice = "rezarezop: REZ_TRACE: " + name + ": ";
    size_t at = r.errors.find(notice);
    if (c.refused) {
      EXPECT_NE(at, std::string::npos) << c.what << r.errors;
      EXPECT_EQ(r.errors.find(notice, at + 1), std::string::npos) << c.what << r.errors;  // once
      EXPECT_EQ(plainFileText(name), before) << c.what;
    } else {
      EXPECT_EQ(at, std::string::npos) << c.what << r.errors;
      const std::string after = plainFileText(name);
      EXPECT_EQ(after.rfind(before, 0), 0u) << c.what;
      EXPECT_TRUE(hasRecord(after, "start pid [0-9]+.*")) << c.what << after;
    }
  }
}

// A trace that cannot be written (a file past the size limit) costs the run nothing.
TEST_F(Trace, AnUnwritableTraceLeavesTheRunAlone) {
  const std::string log = logs.file("trace.log");
  writeWholeFile(log, std::string(8192, 'x'));
  ASSERT_EQ(chmod(log.c_str(), 0600), 0);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.fileSizeLimit = 4096, .environment = {"REZ_TRACE=" + log}});
  EXPECT_EQ(r.status, 0) << r.signal << r.errors;
  EXPECT_EQ(readWholeFile(dir.file("MAIL1.DAT")), helloBlock(true));
  EXPECT_EQ(readWholeFile(log), std::string(8192, 'x'));
}

}  // namespace
