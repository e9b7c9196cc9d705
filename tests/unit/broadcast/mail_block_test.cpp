/*
 * Pins the exact bytes of the sysop's message block and the file offset at which a block is to be
 * appended. Each test fills a MessageBuffer or a file image in memory and compares the result with
 * literal bytes, sizes or offsets, so no mail file is opened.
 */
#include "broadcast/mail_block.h"

#include <gtest/gtest.h>

namespace {

// Lines are stored from index 1, and lineCount ends one past the last of them: {"Hello"} gives
// lines[1] = "Hello" and lineCount 2.
MessageBuffer message(std::initializer_list<std::string> lines) {
  MessageBuffer m;
  int n = 1;
  for (const auto& l : lines) m.lines[static_cast<size_t>(n++)] = l;
  m.lineCount = n;  // the empty line that ended entry
  return m;
}

TEST(MailBlock, TheExampleBlockByteForByte) {
  std::string expected = "\r\n";
  expected += " `#** MESSAGE FROM THE SYSOP **\r\n";
  expected += "`0-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2\r\n";
  expected += "`%Hello\r\n`%\r\n`-000\r\n";
  std::string block = buildMessageBlock(message({"Hello"}), true);
  EXPECT_EQ(block, expected);
  EXPECT_EQ(block.size(), 136u);
}

TEST(MailBlock, LengthsReplyRowAndFullBuffer) {
  EXPECT_EQ(buildMessageBlock(message({"x"}), false).size(), 125u);  // the shortest block
  std::string noReply = buildMessageBlock(message({"Hello"}), false);
  EXPECT_EQ(noReply.substr(noReply.size() - 4), "`%\r\n");
  MessageBuffer full;
  for (int n = 1; n <= 25; ++n) full.lines[static_cast<size_t>(n)] = std::string(255, 'a');
  full.lineCount = 26;
  std::string block = buildMessageBlock(full, true);
  // The fixed head takes 116 bytes, each line adds 2 for its colour code and 2 for CR LF, the
  // closing row takes 4 and the reply row 7: 6602 here.
  EXPECT_EQ(block.size(), 116u + 25 * (255 + 4) + 4 + 7);
  EXPECT_NE(block.find("`%" + std::string(255, 'a') + "\r\n"), std::string::npos);
  EXPECT_EQ(block.substr(block.size() - 11), "`%\r\n`-000\r\n");
}

TEST(MailBlock, AppendPosition) {
  struct Case {
    const char* what;
    off_t length;
    std::vector<off_t> marks;
    off_t expected;
  } cases[] = {
      {"empty file", 0, {}, 0},
      {"mark is the last byte", 1000, {999}, 999},
      {"only an early mark", 1000, {10}, 1000},
      {"two marks in the tail", 1000, {900, 950}, 900},
      {"exactly length - 128", 1000, {872}, 872},
      {"length - 129 is not examined", 1000, {871}, 1000},
      {"short file", 50, {20}, 20},
  };
  for (const Case& c : cases) {
    std::string file(static_cast<size_t>(c.length), 'a');
    for (off_t m : c.marks) file[static_cast<size_t>(m)] = kEndOfFileMark;
    off_t tailStart = c.length > 128 ? c.length - 128 : 0;
    // Only the last 128 bytes are handed over, so a mark at 872 of 1000 is found and one at 871 is
    // not; the first mark in the tail wins, otherwise the length.
    EXPECT_EQ(appendPosition(file.substr(static_cast<size_t>(tailStart)), tailStart, c.length), c.expected) << c.what;
  }
}

}  // namespace
