// What a run that stops early leaves the sysop: the message in the form that
// redirected input replays, and the command that finishes the run.
#include "broadcast/unfinished_run.h"

#include <gtest/gtest.h>

namespace {

MessageBuffer messageOf(std::vector<std::string> lines, int lineCount) {
  MessageBuffer m;
  for (size_t i = 0; i < lines.size(); ++i) m.lines[i + 1] = lines[i];
  m.lineCount = lineCount;
  return m;
}

TEST(UnfinishedRun, MessageKeptAsRedirectedInputTypesIt) {
  EXPECT_EQ(replayableMessage(messageOf({"Hello"}, 2), true), "Hello\n\ny");
  EXPECT_EQ(replayableMessage(messageOf({"a", " b ", "\x01\xe9"}, 4), false), "a\n b \n\x01\xe9\n\nn");
  // An empty line within the message, which typing would take as its end.
  EXPECT_EQ(replayableMessage(messageOf({"a", "", "c"}, 4), true), "a\n\x1b[200~\r\x1b[201~c\n\ny");
  // 25 lines end the entry themselves: the next byte is the reply.
  std::vector<std::string> full(25, "x");
  std::string expected;
  for (int i = 0; i < 25; ++i) expected += "x\n";
  EXPECT_EQ(replayableMessage(messageOf(full, 26), false), expected + "n");
}

TEST(UnfinishedRun, FileNamesAreQuotedForTheShellWhereTheyNeedIt) {
  EXPECT_EQ(shellWord("/root/rezarezop-message.Ab3x_9"), "/root/rezarezop-message.Ab3x_9");
  EXPECT_EQ(shellWord("/home/sys op/m"), "'/home/sys op/m'");
  EXPECT_EQ(shellWord("/tmp/it's"), "'/tmp/it'\\''s'");
  EXPECT_EQ(shellWord("/tmp/$(reboot)"), "'/tmp/$(reboot)'");
  EXPECT_EQ(shellWord(""), "''");
}

TEST(UnfinishedRun, ReportEndsWithTheCommandForTheRest) {
  DeliveryRecord record{{{1, 20}}, {{1, 8}}, 9, {}};
  std::string report = unfinishedReport(record, "/root/rezarezop-message.abc", 0, "/srv/varn");
  EXPECT_NE(report.find("players 1-8; still without it: 9-20"), std::string::npos) << report;
  EXPECT_NE(report.find("/srv/varn"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1),
            "rezarezop --players 9-20 < /root/rezarezop-message.abc\n");
  std::string none = unfinishedReport({{{2, 2}, {5, 6}}, {}, 2, {}}, "", ENOSPC, "/g");
  EXPECT_NE(none.find("no player has the message; still without it: 2,5-6"), std::string::npos) << none;
  EXPECT_EQ(none.substr(none.rfind('\n', none.size() - 2) + 1), "rezarezop --players 2,5-6\n");
}

}  // namespace
