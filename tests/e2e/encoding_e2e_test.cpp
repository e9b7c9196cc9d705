// The terminal's encoding: from the locale's codeset when it names one, else
// from the terminal itself, asked at the start with a probe nobody sees.
#include "game_files.h"
#include "pty_harness.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  std::vector<std::string> environment;
  bool utf8Terminal;
  std::string typed;      // as the terminal sends it
  std::string shown;      // the line as the screen shows it
  std::string stored;     // the mail file's line
};

// The tool started for a case in a game of one player, on a terminal of the
// case's kind, below a shell's line.
struct CaseRun {
  ScopedTempDir dir;
  PtySession pty{24, 80};
  CaseRun(const Case& c, int answerDelayMs, const std::string& typedBeforeStart = "") {
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
    if (!c.utf8Terminal) pty.view().speakEightBit();
    pty.preload("$ rezarezop\r\n");
    PtyOptions o;
    o.directory = dir.path();
    o.environment = c.environment;
    o.answerDelayMs = answerDelayMs;
    o.typedBeforeStart = typedBeforeStart;
    pty.start(o);
  }
};

TEST(Encoding, LocaleCodesetElseTheTerminalTells) {
  const Case cases[] = {
      {"C on UTF-8", {"LC_ALL=C"}, true, "Grüße café", "Grüße café", "Gr\x81\xe1" "e caf\x82"},
      {"POSIX on UTF-8", {"LC_ALL=POSIX"}, true, "Grüße café", "Grüße café", "Gr\x81\xe1" "e caf\x82"},
      {"no locale on UTF-8", {"LC_ALL="}, true, "Grüße café", "Grüße café", "Gr\x81\xe1" "e caf\x82"},
      {"bare UTF-8 codeset", {"LC_ALL=", "LC_CTYPE=UTF-8"}, true, "Grüße", "Grüße", "Gr\x81\xe1" "e"},
      // A terminal of 8-bit characters: nothing changes, bytes are codes.
      {"C on 8-bit", {"LC_ALL=C"}, false, "Gr\xfc\xdf" "e", "Gr??e", "Gr\xfc\xdf" "e"},
      {"no locale on 8-bit", {"LC_ALL="}, false, "caf\xe9", "caf?", "caf\xe9"},
  };
  for (const Case& c : cases) {
    CaseRun run(c, 0);
    PtySession& pty = run.pty;
    ASSERT_TRUE(pty.waitForText("1>")) << c.what;
    // The probe left nothing: the shell's row as it was, the banner where the cursor stood.
    EXPECT_EQ(pty.view().trimmedRow(1), "$ rezarezop") << c.what;
    EXPECT_EQ(pty.view().trimmedRow(2), "RezaRezOp v1.0 beta - Send message to all VARN Players") << c.what;
    EXPECT_EQ(pty.view().allText().find("\xc3"), std::string::npos) << c.what << "\n" << pty.view().picture();
    pty.send(c.typed + "\r");
    ASSERT_TRUE(pty.waitForText("2>")) << c.what;
    EXPECT_NE(pty.view().allText().find("1>" + c.shown + "\n"), std::string::npos) << c.what << "\n" << pty.view().picture();
    pty.send("\r");
    ASSERT_TRUE(pty.waitForText("Ask for replies?")) << c.what;
    pty.send("y");
    ASSERT_TRUE(pty.waitExit()) << c.what;
    EXPECT_NE(readWholeFile(run.dir.file("MAIL1.DAT")).find("`%" + c.stored + "\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(pty.view().bells(), 0) << c.what;
  }
}

// Over a slow link the terminal's answers come after the start stopped
// waiting for them: the answer still decides, also for what was typed
// before it came (typed here as soon as the prompt shows).
TEST(Encoding, ALateAnswerStillTells) {
  const Case cases[] = {
      {"C on UTF-8", {"LC_ALL=C"}, true, "café", "café", "caf\x82"},
      {"C on 8-bit", {"LC_ALL=C"}, false, "caf\xe9", "caf?", "caf\xe9"},
  };
  for (const Case& c : cases) {
    CaseRun run(c, 600);
    PtySession& pty = run.pty;
    ASSERT_TRUE(pty.waitForText("1>")) << c.what;
    pty.send(c.typed);
    ASSERT_TRUE(pty.waitForText("1>" + c.shown)) << c.what << "\n" << pty.view().picture();
    pty.send("\r\r");
    ASSERT_TRUE(pty.waitForText("Ask for replies?")) << c.what;
    pty.send("y");
    ASSERT_TRUE(pty.waitExit()) << c.what;
    EXPECT_NE(readWholeFile(run.dir.file("MAIL1.DAT")).find("`%" + c.stored + "\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(pty.view().bells(), 0) << c.what;
  }
}

// Typed before the start, while the shell still had the terminal: read in
// the light of the terminal's answer, in time or late.
TEST(Encoding, KeysTypedBeforeTheStartAreReadAsTheTerminalTells) {
  const Case c{"C on UTF-8", {"LC_ALL=C"}, true, "café", "café", "caf\x82"};
  for (int answerDelayMs : {0, 600}) {
    CaseRun run(c, answerDelayMs, c.typed + "\r\r");
    ASSERT_TRUE(run.pty.waitForText("Ask for replies?")) << answerDelayMs;
    EXPECT_NE(run.pty.view().allText().find("1>" + c.shown), std::string::npos) << run.pty.view().picture();
    run.pty.send("y");
    ASSERT_TRUE(run.pty.waitExit());
    EXPECT_NE(readWholeFile(run.dir.file("MAIL1.DAT")).find("`%" + c.stored + "\r\n"), std::string::npos) << answerDelayMs;
  }
}

// Bytes that are no UTF-8 character type nothing, on every terminal: the
// keys of one that the tool reads itself and the lines of a dumb one. A byte
// that cuts a character short is a key of its own.
TEST(Encoding, IllFormedUtf8TypesNothingOnEveryTerminal) {
  const std::string typed = "a\xe0\x81\x81"      // an overlong A
                            "b\xf5\x80\x80\x80"  // F5 leads nothing
                            "c\xed\xa0\x80"      // a surrogate
                            "d\xf4\x90\x80\x80"  // beyond U+10FFFF
                            "e\xc3"
                            "f\xc1\x81"  // C1 leads only an overlong form
                            "g\xc3\xa9"
                            "\xe2\x96";  // cut by the line end, which still ends the line
  // A dumb terminal hands its keys over a line at a time; with the locale C
  // the terminal tells that it speaks UTF-8.
  const struct {
    std::vector<std::string> environment;
    const char* answer;
  } terminals[] = {{{"TERM=xterm-256color"}, "n"}, {{"TERM=xterm-256color", "LC_ALL=C"}, "n"}, {{"TERM=dumb"}, "n\r"}};
  for (const auto& [environment, answer] : terminals) {
    const std::string what = environment.back();
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = dir.path();
    o.environment = environment;
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>")) << what;
    pty.send(typed + "\r");
    ASSERT_TRUE(pty.waitForText("2>")) << what;
    pty.send("\r");
    ASSERT_TRUE(pty.waitForText("Ask for replies?")) << what;
    pty.send(answer);
    ASSERT_TRUE(pty.waitExit()) << what;
    std::string mail = readWholeFile(dir.file("MAIL1.DAT"));
    EXPECT_NE(mail.find("`%abcdefg\x82\r\n"), std::string::npos) << what << "\n" << mail;
  }
}

}  // namespace
