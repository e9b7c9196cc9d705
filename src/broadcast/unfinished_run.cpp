/*
 * Builds the texts that let a second run finish what the first left undone: the message as
 * keyboard input, advice for a failed file, and a report ending in a command. Nothing here touches
 * a file or the screen; the caller stores and prints the results. The pieces must fit each other,
 * because the command feeds the kept message back as input and names the remaining players in the
 * form parsePlayerList reads.
 */
#include "broadcast/unfinished_run.h"

#include "broadcast/player_ranges.h"
#include "platform/run_failure.h"

#include <cctype>
#include <cstring>

std::string replayableMessage(const MessageBuffer& message, bool replyWanted) {
  std::string text;
  int last = message.lineCount <= 25 ? message.lineCount - 1 : 25;
  // An empty line within the message (pasted) would end it when typed: it
  // goes in as a paste of one line end, as a terminal brackets a paste.
  for (int n = 1; n <= last; ++n) text += message.line(n).empty() ? "\x1b[200~\r\x1b[201~" : message.line(n) + "\n";
  // A 25th line ends the entry by itself: an empty line after it would be
  // taken as the reply (Enter, yes).
  if (message.lineCount <= 25) text += "\n";
  // chooseReply ends on this one key, in either case, so no line end follows it.
  text += replyWanted ? 'y' : 'n';
  return text;
}

// What the inspection found goes before the code, which is less exact: kPermissionDenied alone
// speaks of a lock or a busy file, while with ReadOnly the advice is to add the write bit.
// `playerFile` changes only the text for a symbolic link.
std::string failureAdvice(int code, FileProblem problem, bool playerFile) {
  switch (problem) {
    case FileProblem::Held: return "held by another program (the game?): try again later";
    case FileProblem::ReadOnlyFileSystem: return "the file system is mounted read-only: remount it read-write";
    case FileProblem::SymbolicLink:
      // Root follows a player file's link only to a file of the link's own owner.
      return playerFile ? "a symbolic link to a file of another owner, which the tool run as root does not follow: "
                          "give the link its target's owner, or put the file itself here"
                        : "a symbolic link: a mail file must be a plain file of the game directory";
    case FileProblem::DanglingLink: return "a symbolic link that leads nowhere: mend or remove it";
    case FileProblem::NotPlainFile: return "not a plain file (a directory, FIFO or device): move it out of the way";
    case FileProblem::SecondName:
      return "has a second name (a hard link), which may lead out of the game directory: copy it to a file of its own";
    case FileProblem::ReadOnly: return "read-only (no write bit): give it write access (chmod u+w) if it is to get mail";
    case FileProblem::WriteOnly: return "write-only (no read bit): give it read access (chmod u+r)";
    case FileProblem::DirectoryNotWritable:
      return "missing, and no write access to the directory to create it: run as the game's user or root";
    case FileProblem::DirectoryNotListable:
      return "missing, and the directory cannot be listed to find it in another case: give read access to it";
    // These two don't explain the failure by themselves, so the code decides.
    case FileProblem::Missing:
    case FileProblem::Unknown: break;
  }
  switch (code) {
    case failure::kDiskFull: return "the disk is full, or a quota or file size limit is reached: free space, then try again";
    case failure::kTooManyFiles: return "no room for a new file (no free inodes, or a quota): free some, then try again";
    case failure::kPermissionDenied: return "access refused (a lock, or a busy file): try again later";
    case failure::kPathNotFound: return "the directory or a link in the path is gone: check the game directory";
    case failure::kDeviceIoError:
      return "the disk or file system reported an I/O error: check it (dmesg), then try again";
    case failure::kDeviceUnavailable: return "a device or socket without its device in the file's place: move it away";
    case failure::kDiskNotReady: return "no medium in the drive: insert it";
    case failure::kDiskMediaError: return "a medium the drive cannot use";
    case failure::kBadFileName: return "players 10000 and above have no DOS mail file name: they cannot get mail";
    case failure::kOutOfMemory: return "no memory left: try again";
    default: return "cannot be opened, read or written (Path/File access error)";
  }
}

std::string shellWord(const std::string& text) {
  // Empty text is not plain: it has to come out as '' or the shell would see no word at all.
  bool plain = !text.empty();
  // Unsigned, because isalnum is undefined for the negative values that bytes above 127 have where
  // char is signed.
  for (unsigned char c : text)
    plain = plain && (std::isalnum(c) || std::strchr("%+,-./:=@_", c) != nullptr);
  if (plain) return text;
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string unfinishedReport(const DeliveryRecord& record, const std::string& keptPath, int keptError,
                             const std::string& directory) {
  // Worked out from the players served, so those whose files were held and those never reached are
  // both in it: asked 1-5 and served 1-2,4 leaves 3,5.
  std::vector<PlayerRange> without = playersNotIn(record.asked, record.served);
  std::string text = "rezarezop: ";
  if (record.served.empty()) text += "no player has the message";
  else text += "the message reached player" + std::string(playerTotal(record.served) == 1 ? " " : "s ") +
               playerListText(record.served);
  text += "; still without it: " + playerListText(without) + "\n";
  // The list needs no shellWord, being only digits, commas and dashes.
  std::string command = "rezarezop --players " + playerListText(without);
  // `keptError` has a meaning only here. With no file to redirect, the command stands bare and the
  // sysop types the message again.
  if (keptPath.empty()) {
    text += "rezarezop: the message could not be kept (" + std::string(std::strerror(keptError)) +
            "): type it again, in the game directory " + directory + ", for the players still without it:\n";
    return text + command + "\n";
  }
  text += "rezarezop: the message is kept in " + keptPath + "; in the game directory " + directory +
          ", this sends it to the players still without it:\n";
  // The path is quoted for the shell, so that the line can be pasted as it stands.
  return text + command + " < " + shellWord(keptPath) + "\n";
}
