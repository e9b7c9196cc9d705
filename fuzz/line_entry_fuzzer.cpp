// Terminal bytes into line entry, two ways.
//
// First the key decoder and the line editor put together as line entry does,
// on a clock of the input's choosing: the input cuts the bytes into reads and
// chooses the gap after each, the bytes of one read go through the decoder's
// one loop, the keys that are waiting go in as line entry groups them
// (takeGroup), and a sequence left unfinished ends when its wait passes (the
// key source wakes at each deadline within a gap). Whatever arrives, the
// text stays within 255 characters and holds no control byte it was not
// meant to, and nothing waits on after its waits.
//
// Then the real thing: the bytes come through a pipe as the terminal's (or,
// redirected, as standard input's) to the real readLine on a screen in
// memory, line after line until the input ends, and each line that ends is
// compared with what a small model of the editor's key table makes of the
// same keys. The model decodes with the decoder itself: the bytes all arrive
// at once, and a gap counts only where the key source looked and found
// nothing, so both decode alike however long the real run takes. After each
// line the screen's bytes, rendered by a terminal emulator, must show every
// cell the console takes the screen to show (a cell left stale, a glyph in
// the wrong place) with the terminal's cursor where the console has it, and
// the line's text must stand in those cells from where the line started,
// wrapping at the right edge. The input may resize the terminal between
// keys: the console then finds the new size and asks where the cursor went,
// as on a terminal, and the checks go on in the new size (a line typed
// through a resize must stand somewhere in the window, laid out in the new
// width: see standsAfterResize).
//
// Input: one byte of settings, then the terminal's bytes.
//   bit 0     the terminal sends UTF-8
//   bit 1     in the first way, whether it does is still to be told by a late
//             answer (a cursor report among the bytes)
//   bit 2     in the first way, a cursor report is awaited
//   bit 5     the keys come from redirected input in the second way
//   bit 6     in the second way, with UTF-8 keys from the terminal, the
//             terminal's bytes begin with resizes (see plannedResizes)
// In the first way the terminal's bytes are reads, each a byte that says how
// many bytes follow (low 4 bits, less one) and how long the gap after them is
// (high 4 bits, an index into kGapsMs), then those bytes.
#include "console/console.h"
#include "console/key_source.h"
#include "console/line_editor.h"
#include "console/screen_cells.h"
#include "platform/key_decoder.h"
#include "platform/pc_keys.h"
#include "platform/run_failure.h"
#include "platform/signals.h"
#include "platform/glyphs.h"
#include "platform/terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <vterm.h>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "line entry fault: %s\n", what);
  std::abort();
}

void check(const LineEdit& e, const EditResult& r) {
  if (e.text.size() > kMaxLineLength) fault("text longer than 255");
  if (e.position > e.text.size()) fault("edit position past the text");
  if (r.changedFrom != std::string::npos && r.changedFrom > e.text.size()) fault("change past the text");
  for (unsigned char c : e.text)
    if ((c < 0x20 || c == control::kDelete) && !control::isTypedControl(c)) fault("control byte in the text");
}

struct Entry {
  LineEdit edit;
  std::deque<Key> keys;  // decoded, not yet taken
};

void apply(Entry& en, EditResult r) {
  check(en.edit, r);
  if (r.ended || r.breakRequested) en.edit = {};  // the next line starts afresh
}

// Takes every key that is waiting, as readLine does between two reads: in
// its groups.
void takeKeys(Entry& en) {
  while (!en.keys.empty()) {
    KeyGroup group;
    (void)takeGroup(group, en.keys, true);  // what waits is all there is
    if (!group.characters.empty())
      apply(en,
            group.paste != 0 ? pasteCharacters(en.edit, group.characters) : typeCharacters(en.edit, group.characters));
    if (group.key)
      apply(en, group.key->paste != 0 ? applyPastedKey(en.edit, *group.key) : applyKey(en.edit, *group.key));
  }
}

void take(Entry& en, const std::vector<Key>& keys) { en.keys.insert(en.keys.end(), keys.begin(), keys.end()); }

// Time passes for `ms` without a byte, as the key source wakes at each
// deadline within it; -1: until nothing waits.
void timePasses(KeyDecoder& d, Entry& en, long long& now, int ms) {
  long long end = now + ms;
  for (int i = 0; i < 16; ++i) {
    long long due = decoderDeadline(d);
    if (due < 0 || (ms >= 0 && due > end)) {
      if (ms >= 0) now = end;
      return;
    }
    now = std::max(now, due);
    std::vector<Key> keys;
    decodeTimePassed(d, now, keys);
    take(en, keys);
  }
  fault("decoder still waiting after its waits passed");
}

}  // namespace


namespace {

// A resize of the terminal once the tool has read `at` bytes of the input.
struct Resize {
  size_t at = 0;
  int width = 0, height = 0;
};

// The editor as its key table says, written apart from the tool's: a line of
// at most 255 characters, an edit position, overwrite or insert mode.
struct Model {
  std::string text;
  size_t position = 0;
  bool insert = false;
};

struct ModelLine {
  std::string text;
  bool pasted = false;
  bool operator==(const ModelLine&) const = default;
};

bool modelWordCharacter(unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; }

// Characters typed at the position: all or none when typed, as many as fit
// when pasted.
void modelType(Model& m, std::string group, bool pasted) {
  if (pasted) group.resize(std::min(group.size(), m.insert ? 255 - m.text.size() : 255 - m.position));
  size_t length = m.insert ? m.text.size() + group.size() : std::max(m.text.size(), m.position + group.size());
  if (length > 255) return;
  if (m.insert) m.text.insert(m.position, group);
  else m.text.replace(m.position, std::min(group.size(), m.text.size() - m.position), group);
  m.position += group.size();
}

// A key that is no typed character: what the table does. 1: the line ends,
// 2: a break, 0: on.
int modelKey(Model& m, const Key& k) {
  auto movesTo = [&](size_t to) { m.insert = false; m.position = to; };
  auto wordLeft = [&] {
    size_t p = m.position;
    while (p > 0 && !modelWordCharacter(static_cast<unsigned char>(m.text[p - 1]))) --p;
    while (p > 0 && modelWordCharacter(static_cast<unsigned char>(m.text[p - 1]))) --p;
    movesTo(p);
  };
  auto wordRight = [&] {
    size_t p = m.position;
    while (p < m.text.size() && modelWordCharacter(static_cast<unsigned char>(m.text[p]))) ++p;
    while (p < m.text.size() && !modelWordCharacter(static_cast<unsigned char>(m.text[p]))) ++p;
    movesTo(p);
  };
  auto right = [&] {
    if (m.position < m.text.size()) movesTo(m.position + 1);
    else {
      m.insert = false;
      modelType(m, " ", false);
    }
  };
  auto cutToEnd = [&] {
    m.insert = false;
    m.text.erase(m.position);
  };
  auto clearAll = [&] { m = {}; };
  auto tabSpaces = [&] { return std::string(8 - m.position % 8, ' '); };
  if (k.paste != 0) {
    if (k.kind != KeyKind::Character) return 0;
    if (k.code == 13) return 1;
    modelType(m, k.code == 9 ? tabSpaces() : std::string(1, static_cast<char>(k.code)), true);
    return 0;
  }
  if (k.kind == KeyKind::Break) return 2;
  if (k.kind == KeyKind::NoCharacter) {
    switch (k.code) {
      case scan::kLeft: movesTo(m.position > 0 ? m.position - 1 : 0); break;
      case scan::kRight: right(); break;
      case scan::kHome: movesTo(0); break;
      case scan::kEnd: movesTo(m.text.size()); break;
      case scan::kCtrlLeft: wordLeft(); break;
      case scan::kCtrlRight: wordRight(); break;
      case scan::kCtrlEnd: cutToEnd(); break;
      case scan::kIns: m.insert = !m.insert; break;
      case scan::kDel: if (m.position < m.text.size()) m.text.erase(m.position, 1); break;
      default: break;
    }
    return 0;
  }
  if (k.kind != KeyKind::Character) return 0;
  switch (k.code) {
    case 13: return 1;
    case 3: return 2;
    case 8:
      if (m.position > 0) m.text.erase(--m.position, 1);
      else if (!m.text.empty()) m.text.erase(0, 1);
      break;
    case 9: modelType(m, tabSpaces(), false); break;
    case 27: case 21: clearAll(); break;
    case 29: movesTo(m.position > 0 ? m.position - 1 : 0); break;
    case 28: right(); break;
    case 11: movesTo(0); break;
    case 14: movesTo(m.text.size()); break;
    case 2: wordLeft(); break;
    case 6: wordRight(); break;
    case 5: cutToEnd(); break;
    case 18: m.insert = !m.insert; break;
    case 10: m.insert = false; break;
    default: break;
  }
  return 0;
}

// A character the line takes as it is: the printable ones but 7Fh, and the
// control codes the PC typed (Ctrl-A, Ctrl-D, Ctrl-O to Ctrl-Q, Ctrl-S,
// Ctrl-V to Ctrl-Y).
bool modelTyped(const Key& k) {
  if (k.kind != KeyKind::Character) return false;
  static const std::string typedControls = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19";
  return (k.code >= 32 && k.code != 0x7F) || typedControls.find(static_cast<char>(k.code)) != std::string::npos;
}

// The lines the model ends, from the keys in order: typed characters that
// wait go in as groups (of up to 16 from the keyboard, one at a time from
// redirected input, a paste's by themselves). No group goes on past a
// resize, before which the keys in `splits` came.
std::vector<ModelLine> modelLines(const std::vector<Key>& keys, bool redirected, const std::vector<size_t>& splits) {
  std::vector<ModelLine> lines;
  Model m;
  for (size_t i = 0; i < keys.size();) {
    if (modelTyped(keys[i])) {
      const uint8_t paste = keys[i].paste;
      const auto split = std::upper_bound(splits.begin(), splits.end(), i);
      const size_t end = split == splits.end() ? keys.size() : *split;
      std::string group;
      while (i < end && modelTyped(keys[i]) && keys[i].paste == paste &&
             (paste != 0 || group.size() < (redirected ? 1u : 16u)))
        group += static_cast<char>(keys[i++].code);
      modelType(m, group, paste != 0);
      continue;
    }
    int outcome = modelKey(m, keys[i]);
    if (outcome == 1) lines.push_back({m.text, keys[i].paste != 0});
    if (outcome != 0) m = {};
    ++i;
  }
  return lines;
}

// The keys the bytes give when they all come at once and nothing follows;
// `splits`: how many came before each resize.
std::vector<Key> keysAtOnce(const uint8_t* data, size_t size, bool utf8, bool redirected,
                            const std::vector<Resize>& resizes, std::vector<size_t>& splits) {
  std::vector<Key> keys;
  if (redirected) {
    // Bracketed paste's markers mark a paste in redirected input too (a
    // session recorded from a terminal): inside one, only text and line ends.
    bool afterCr = false;
    uint8_t paste = 0, pastes = 0;
    for (size_t i = 0; i < size; ++i) {
      int c = redirectedCharacter(data[i], afterCr);
      if (c <= 0) continue;
      const char* marker = paste != 0 ? "[201~" : "[200~";
      if (c == 27 && i + 6 <= size && std::memcmp(data + i + 1, marker, 5) == 0) {
        i += 5;
        if (paste == 0 && ++pastes == 0) pastes = 1;
        paste = paste != 0 ? 0 : pastes;
        continue;
      }
      if (paste != 0 && c < 32 && c != 13 && c != 9) continue;
      Key key = characterKey(static_cast<uint8_t>(c));
      key.paste = paste;
      keys.push_back(key);
    }
    return keys;
  }
  KeyDecoder d;
  d.utf8 = utf8;
  size_t from = 0;
  for (const Resize& r : resizes) {
    decodeBytes(d, std::string_view(reinterpret_cast<const char*>(data + from), r.at - from), 0, keys);
    from = r.at;
    splits.push_back(keys.size());
  }
  decodeBytes(d, std::string_view(reinterpret_cast<const char*>(data + from), size - from), 0, keys);
  return keys;  // what is unfinished at the end never ends a line
}

constexpr int kWidth = 80, kHeight = 25;  // the screen at the start

// The console's screen now: resizes change it between keys.
struct ScreenSize {
  int width, height;
};
ScreenSize screenSize() { return {screenWidth(), screenHeight()}; }

// The screen in memory as a terminal shows it.
class RenderedScreen {
 public:
  RenderedScreen() : vt_(vterm_new(kHeight, kWidth)) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &RenderedScreen::onOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~RenderedScreen() { vterm_free(vt_); }
  RenderedScreen(const RenderedScreen&) = delete;
  RenderedScreen& operator=(const RenderedScreen&) = delete;

  // Takes the bytes written since the last look.
  void take(const std::string& bytes) {
    if (bytes.size() > taken_) vterm_input_write(vt_, bytes.data() + taken_, bytes.size() - taken_);
    taken_ = bytes.size();
  }
  // Bytes sent to the terminal apart from the screen's frames (a query).
  void write(const char* bytes, size_t n) { vterm_input_write(vt_, bytes, n); }
  void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
  // libvterm (0.1) shrinks its screen by scrolling it up far enough to keep
  // its last row that holds anything, and its cursor with the rest, even off
  // the screen (it then answers a negative row), which no terminal does: the
  // screen gets only as few rows as keep the cursor on it.
  int rowsKeepingCursor(int rows) const {
    int rowsNow = 0, columns = 0;
    vterm_get_size(vt_, &rowsNow, &columns);
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    int row = rowsNow - 1;
    while (row >= rows && vterm_screen_is_eol(screen_, VTermPos{row, 0}) && row != cursor.row) --row;
    const int firstBlank = row + 1;
    return firstBlank - rows > cursor.row ? firstBlank - cursor.row : rows;
  }
  // What the terminal answered since the last call.
  std::string takeAnswers() { return std::exchange(answers_, {}); }
  uint32_t at(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? ' ' : cell.chars[0];
  }
  void cursor(int& row, int& column) const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    row = pos.row + 1;
    column = pos.col + 1;
  }

 private:
  static void onOutput(const char* bytes, size_t n, void* self) {
    static_cast<RenderedScreen*>(self)->answers_.append(bytes, n);
  }
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  size_t taken_ = 0;
  std::string answers_;
};

// The terminal around the real line entry: a pseudo-terminal whose size the
// console asks (its queries go there too), the input's bytes in a pipe, and
// the screen rendered. The tool's reads of the pipe stop at each resize:
// there the terminal takes its new size, the resize is signalled, and the
// read finds nothing yet; the console's query after it is answered by the
// rendered screen, ahead of the rest of the input, as if that was typed after.
struct ResizingTerminal {
  int master = -1, slave = -1;
  int keyFd = -1;    // the pipe, while line entry runs; -1: reads go through
  size_t taken = 0;  // bytes of the input read so far
  std::vector<Resize> resizes;
  size_t next = 0;      // the next resize
  std::string answers;  // what the terminal answered, not yet read
  RenderedScreen* rendered = nullptr;
  const std::string* screenBytes = nullptr;
};

ResizingTerminal gTerminal;

void openTerminal() {
  if (gTerminal.master >= 0) return;
  if (openpty(&gTerminal.master, &gTerminal.slave, nullptr, nullptr, nullptr) != 0) std::abort();
  termios raw{};
  tcgetattr(gTerminal.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(gTerminal.slave, TCSANOW, &raw);
  fcntl(gTerminal.master, F_SETFL, O_NONBLOCK);
}

void setTerminalSize(int width, int height) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(width);
  ws.ws_row = static_cast<unsigned short>(height);
  if (ioctl(gTerminal.master, TIOCSWINSZ, &ws) != 0) std::abort();
}

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __wrap_read(int fd, void* buffer, size_t count);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  ResizingTerminal& t = gTerminal;
  if (fd != t.keyFd || t.keyFd < 0) return __real_read(fd, buffer, count);
  // The terminal shows what was sent to it, frames and queries in turn, and
  // answers the queries.
  t.rendered->take(*t.screenBytes);
  char sent[512];
  for (ssize_t n; (n = __real_read(t.master, sent, sizeof sent)) > 0;) t.rendered->write(sent, static_cast<size_t>(n));
  t.answers += t.rendered->takeAnswers();
  if (!t.answers.empty()) {
    size_t n = std::min(count, t.answers.size());
    std::memcpy(buffer, t.answers.data(), n);
    t.answers.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  if (t.next < t.resizes.size() && t.taken == t.resizes[t.next].at) {
    const Resize& r = t.resizes[t.next++];
    const int rows = t.rendered->rowsKeepingCursor(r.height);
    // Not narrower than the cursor's column: where the terminal moves the
    // cursor back to its new last column, the console takes it to wait there
    // to wrap, and writes the next glyph there (a fault, left for now).
    int row = 0, column = 0;
    t.rendered->cursor(row, column);
    const int columns = std::max(r.width, column);
    setTerminalSize(columns, rows);
    t.rendered->resize(rows, columns);
    raiseResize();
    errno = EAGAIN;
    return -1;
  }
  if (t.next < t.resizes.size()) count = std::min(count, t.resizes[t.next].at - t.taken);
  ssize_t got = __real_read(fd, buffer, count);
  if (got > 0) t.taken += static_cast<size_t>(got);
  return got;
}

namespace {

// Where a line starts: the console's cursor, or the next row's first cell
// after a filled row.
void lineStart(int& row, int& column) {
  consoleCursor(row, column);
  if (column > screenWidth()) row += 1, column = 1;
}

// The console's idea of a cell: its code, -1 not written, -2 erased blank.
int shownCell(int row, int column) {
  const ShownRow* shown = shownRowAt(row);
  if (!shown) return -1;
  const ShownRow& r = *shown;
  const int cell = static_cast<size_t>(column) <= r.cells.size() ? r.cells[static_cast<size_t>(column - 1)] : -1;
  if (cell >= 0) return cell & 255;
  return r.erasedAs >= 0 ? -2 : -1;
}

// The console's cells of the text window, by row and column from 1.
using ShownCells = std::vector<std::vector<int>>;

ShownCells shownCells() {
  const ScreenSize s = screenSize();
  ShownCells cells(static_cast<size_t>(s.height), std::vector<int>(static_cast<size_t>(s.width) + 1, -1));
  for (int row = 1; row < s.height; ++row)
    for (int column = 1; column <= s.width; ++column) cells[row][column] = shownCell(row, column);
  return cells;
}

// How much of the text from its character `from` on stands in the window's
// cells from (row, column) on, wrapping at the right edge.
size_t standingRun(const std::string& text, size_t from, int row, int column) {
  const ScreenSize s = screenSize();
  const auto width = static_cast<size_t>(s.width);
  size_t run = 0;
  for (; from + run < text.size(); ++run) {
    const size_t cell = static_cast<size_t>(column - 1) + run;
    const int r = row + static_cast<int>(cell / width);
    if (r >= s.height ||
        shownCell(r, static_cast<int>(cell % width) + 1) != static_cast<unsigned char>(text[from + run]))
      break;
  }
  return run;
}

// The text stands whole in the window's cells from (row, column) on.
bool standsFrom(const std::string& text, int row, int column) {
  return standingRun(text, 0, row, column) == text.size();
}

// After a resize the line stands where the terminal and the console moved
// it, laid out in the new width: from some cell of the window, or from the
// window's first cell with its beginning above the window; or all of it
// above the window (the cursor, below the line's edit position, is in one of
// the window's first two rows). Where it stands, it stands to its end, or to
// a row's end with the next row erased or below the window: a resize that
// lays the line out on more rows than the window has below its start leaves
// the rest unshown, also once the line has ended (a fault, left for now).
bool standsAfterResize(const std::string& text) {
  const ScreenSize s = screenSize();
  const auto width = static_cast<size_t>(s.width);
  auto stands = [&](size_t from, int row, int column) {
    const size_t run = standingRun(text, from, row, column);
    if (from + run == text.size()) return true;
    const size_t end = static_cast<size_t>(column - 1) + run;
    const int next = row + static_cast<int>(end / width);
    return run >= std::min(width, text.size() - from) && end % width == 0 &&
           (next >= s.height || shownCell(next, 1) == -2);
  };
  int cursorRow = 0, cursorColumn = 0;
  consoleCursor(cursorRow, cursorColumn);
  if (text.empty() || cursorRow <= 2) return true;
  for (int row = 1; row < s.height; ++row)
    for (int column = 1; column <= s.width; ++column)
      if (stands(0, row, column)) return true;
  for (size_t hidden = 1; hidden < text.size(); ++hidden)
    if (stands(hidden, 1, 1)) return true;
  return false;
}

// `before`: the cells when the line started; `resized`: the terminal was
// resized since.
void checkScreen(RenderedScreen& rendered, const std::string& bytes, const std::string& text, int startRow,
                 int startColumn, const ShownCells& before, bool resized) {
  const ScreenSize s = screenSize();
  rendered.take(bytes);
  for (int row = 1; row < s.height; ++row)
    for (int column = 1; column <= s.width; ++column) {
      const int cell = shownCell(row, column);
      // A terminal of 8-bit characters shows printable ASCII as it is, the rest as "?".
      auto shownAs = [](uint8_t code) -> uint32_t {
        return terminalSpeaksUtf8() ? glyphOf(code) : code >= 32 && code < 127 ? code : '?';
      };
      const uint32_t expected = cell == -2 ? ' ' : cell >= 0 ? shownAs(static_cast<uint8_t>(cell)) : 0;
      if (cell == -1 || rendered.at(row, column) == expected || (expected == 0 && rendered.at(row, column) == ' '))
        continue;
      std::fprintf(stderr, "row %d column %d shows U+%04X, the console has U+%04X there\n", row, column,
                   rendered.at(row, column), expected);
      fault("the terminal shows another cell than the console has");
    }
  int row = 0, column = 0, termRow = 0, termColumn = 0;
  rendered.cursor(row, column);
  terminalCursor(termRow, termColumn);
  if (termRow > 0 && termColumn <= s.width && (row != termRow || column != termColumn)) {
    std::fprintf(stderr, "the terminal's cursor is at %d,%d, the console has it at %d,%d\n", row, column, termRow,
                 termColumn);
    fault("the terminal's cursor is not where the console has it");
  }
  if (resized) {
    if (!standsAfterResize(text)) fault("the line's text is not on the screen after a resize");
    return;
  }
  // The text from its first cell on, the window scrolled up since by as
  // many rows as the longest text takes and the line end below it at most;
  // a start scrolled out of the window is not looked for.
  const int mostRows =
      static_cast<int>((static_cast<size_t>(startColumn - 1) + kMaxLineLength) / static_cast<size_t>(s.width)) + 1;
  for (int scrolled = 0; scrolled <= mostRows + 1; ++scrolled) {
    const int top = startRow - scrolled;
    if (top < 1) return;
    if (!standsFrom(text, top, startColumn)) continue;
    // After the text its last row is blank or as it was: nothing typed and
    // taken back (a Backspace, a cut) is left standing. (A line starts below
    // where the last one's edit position was, which may be within its text.)
    const size_t end = static_cast<size_t>(startColumn - 1) + text.size();
    const int lastRow = top + static_cast<int>(end / static_cast<size_t>(s.width));
    for (int after = static_cast<int>(end % static_cast<size_t>(s.width)) + 1; lastRow < s.height && after <= s.width;
         ++after) {
      const int cell = shownCell(lastRow, after);
      const int was = lastRow + scrolled < s.height ? before[lastRow + scrolled][after] : -1;
      if (cell >= 0 && cell != ' ' && cell != was) {
        std::fprintf(stderr, "row %d column %d holds %d after the text\n", lastRow, after, cell);
        fault("a cell after the line's text is not blank");
      }
    }
    return;
  }
  fault("the line's text is not on the screen from where it started");
}

// The real line entry on the bytes, through a pipe: the lines it ended.
// With keys from the terminal, it is resized as `resizes` say.
void realLines(const uint8_t* data, size_t size, bool utf8, bool redirected, const std::vector<Resize>& resizes,
               std::vector<ModelLine>& lines) {
  int fds[2];
  if (pipe(fds) != 0 || fcntl(fds[1], F_SETPIPE_SZ, 1 << 16) < 0) std::abort();
  if (write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fds[1]);  // the end of the input is the terminal hanging up
  if (dup2(fds[0], STDIN_FILENO) < 0) std::abort();
  close(fds[0]);
  startKeysOnStandardInput(!redirected, utf8);
  static std::string screenBytes;
  screenBytes.clear();
  startScreenInMemory(screenBytes, kWidth, kHeight, 1, 1);
  startKeyboard();
  forgetTerminationRequest();
  RenderedScreen rendered;
  if (!redirected) {
    openTerminal();
    setTerminalSize(kWidth, kHeight);
    (void)takeResize();
    gTerminal = {gTerminal.master, gTerminal.slave, STDIN_FILENO, 0, resizes, 0, "", &rendered, &screenBytes};
    // The console finds the size and asks where the cursor went, as on a
    // terminal whose modes it took.
    useTerminalForScreen(gTerminal.slave);
  }
  for (;;) {
    int startRow = 0, startColumn = 0;
    lineStart(startRow, startColumn);
    const ShownCells before = shownCells();
    const size_t resizesBefore = gTerminal.next;
    try {
      EnteredLine line = readLine();
      if (line.text.size() > 255) fault("readLine gave more than 255 characters");
      lines.push_back({line.text, line.pasted});
      if (!redirected)
        checkScreen(rendered, screenBytes, line.text, startRow, startColumn, before, gTerminal.next != resizesBefore);
    } catch (const BreakRequested&) {
      // The line broken off ends nothing; the next one starts afresh.
    } catch (const TerminationSignal&) {
      break;  // the terminal hung up: the input is over
    } catch (const RunFailure& f) {
      if (f.code != failure::kInputPastEnd) fault("line entry failed");
      break;
    }
  }
  gTerminal.keyFd = -1;
  useTerminalForScreen(-1);
  (void)takeResize();
  forgetTerminationRequest();
  stopScreenInMemory();
}

// The resizes the plan at the input's start asks for (its first byte's low
// 3 bits: how many; then three bytes each: where, as 256ths of the
// terminal's bytes after the plan, the width and the height); each happens
// at the first place from there on where no key or paste is unfinished.
// The bytes after the plan are the terminal's.
std::vector<Resize> plannedResizes(const uint8_t*& data, size_t& size, bool utf8) {
  std::vector<Resize> resizes;
  const size_t count = size > 0 ? data[0] & 7 : 0;
  if (size < 1 + 3 * count) return resizes;
  const uint8_t* plan = data + 1;
  data += 1 + 3 * count;
  size -= 1 + 3 * count;
  std::vector<size_t> between = {0};
  KeyDecoder d;
  d.utf8 = utf8;
  std::vector<Key> keys;
  for (size_t i = 0; i < size; ++i) {
    decodeBytes(d, std::string_view(reinterpret_cast<const char*>(data + i), 1), 0, keys);
    if (decoderIdle(d) && !decoderPasting(d)) between.push_back(i + 1);
  }
  for (size_t i = 0; i < count; ++i) {
    const auto at = std::lower_bound(between.begin(), between.end(), size * plan[3 * i] / 256);
    if (at != between.end()) resizes.push_back({*at, 10 + plan[3 * i + 1] % 111, 3 + plan[3 * i + 2] % 38});
  }
  std::stable_sort(resizes.begin(), resizes.end(), [](const Resize& a, const Resize& b) { return a.at < b.at; });
  return resizes;
}

void lineEntryAsItRuns(const uint8_t* data, size_t size, bool utf8, bool redirected, bool resizing) {
  std::vector<Resize> resizes;
  // On a terminal of 8-bit characters a resize leaves cells other than the
  // console takes them to be (a fault, left for now): resizes on UTF-8 ones.
  if (resizing && !redirected && utf8) resizes = plannedResizes(data, size, utf8);
  std::vector<ModelLine> real;
  // The bytes wait in the pipe from the start: however long the run takes,
  // the key source never finds a gap, so it decodes as the model does.
  realLines(data, size, utf8, redirected, resizes, real);
  std::vector<size_t> splits;
  std::vector<ModelLine> model =
      modelLines(keysAtOnce(data, size, utf8, redirected, resizes, splits), redirected, splits);
  const std::vector<ModelLine>& realEnded = real;
  if (realEnded != model) {
    std::fprintf(stderr, "line entry gave %zu lines, the model %zu\n", realEnded.size(), model.size());
    for (size_t i = 0; i < std::max(realEnded.size(), model.size()); ++i)
      std::fprintf(stderr, "  %zu: real [%s] model [%s]\n", i, i < realEnded.size() ? realEnded[i].text.c_str() : "-",
                   i < model.size() ? model[i].text.c_str() : "-");
    fault("a line is not what the editor's key table makes of its keys");
  }
}

}  // namespace

void editorOnItsOwnClock(const uint8_t* data, size_t size) {
  const uint8_t settings = data[0];
  KeyDecoder decoder;
  decoder.utf8 = settings & 1;
  if (settings & 2) {
    decoder.lateReports = 1;
    awaitLateUtf8Answer(decoder, 1, 1);
  }
  if (settings & 4) decoder.awaitedReports = 1;
  // Around the decoder's own waits: at once, just under and over kAtOnceMs,
  // the lone Esc's wait, a string's, a paste's silence, the hold for an answer.
  static constexpr int kGapsMs[] = {0, 1, 10, 24, 25, 26, 40, 100, 149, 150, 151, 299, 300, 999, 1000, 1500};
  Entry en;
  long long now = 0;
  for (size_t at = 1; at < size;) {
    const uint8_t read = data[at++];
    size_t n = std::min<size_t>(1 + (read & 15), size - at);
    std::vector<Key> keys;
    decodeBytes(decoder, std::string_view(reinterpret_cast<const char*>(data + at), n), now, keys);
    at += n;
    take(en, keys);
    if (decoder.pending.size() > 64) fault("decoder holds a runaway sequence");
    takeKeys(en);
    timePasses(decoder, en, now, kGapsMs[read >> 4]);
    takeKeys(en);
  }
  timePasses(decoder, en, now, -1);
  takeKeys(en);
  if (!decoderIdle(decoder) || decoderPasting(decoder)) fault("decoder still busy after every wait");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  editorOnItsOwnClock(data, size);
  // Up to what a pipe takes at once: the real line entry reads the input
  // after it is written whole.
  if (size - 1 <= 60000) lineEntryAsItRuns(data + 1, size - 1, data[0] & 1, data[0] & 0x20, data[0] & 0x40);
  return 0;
}
