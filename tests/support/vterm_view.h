#pragma once
// A terminal emulator (libvterm) that tests write bytes into and read cells,
// colours and the cursor from.
#include <string>
#include <vector>
#include <vterm.h>

// The terminal's colour numbers (ANSI, as libvterm gives them) that the PC's
// colours show as.
namespace ansi {
constexpr int kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kBrightGreen = 10, kBrightMagenta = 13, kBrightWhite = 15;
}  // namespace ansi

class VtermView {
 public:
  VtermView(int rows, int cols);
  ~VtermView();
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  void input(const std::string& bytes);
  // A terminal that takes each byte as a character of its own (an 8-bit
  // set), not UTF-8. Before any input.
  void speakEightBit();
  void resize(int rows, int cols);
  // Rows scrolled off the top are kept, and a taller screen takes them back,
  // as in a terminal window with scrollback.
  void keepScrollback() { scrollback_ = true; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Rows and columns count from 1, as the tool's do.
  std::string rowText(int row) const;        // the row's glyphs as UTF-8, full width
  std::string trimmedRow(int row) const;     // without trailing blanks
  uint32_t glyph(int row, int col) const;    // 0 for a cell never written
  int foreground(int row, int col) const;    // palette index, -1 for the default
  int background(int row, int col) const;
  bool blink(int row, int col) const;
  bool reverse(int row, int col) const;
  bool underline(int row, int col) const;
  int cursorRow() const;
  int cursorCol() const;
  bool cursorVisible() const { return cursorVisible_; }
  int cursorShape() const { return cursorShape_; }  // 1 block, 2 underline, 3 bar
  bool cursorBlink() const { return cursorBlink_; }
  int bells() const { return bells_; }
  // The whole screen, one line per row with '|' at the right edge and '^' under
  // the cursor's cell on a line of its own after the cursor's row.
  std::string picture() const;
  std::string allText() const;  // every row trimmed, joined by '\n'

  // Bytes the emulator answers with (cursor reports); the pty harness sends them.
  std::string takeReplies();

 private:
  static int onTermProp(VTermProp prop, VTermValue* val, void* user);
  static int onBell(void* user);
  static void onOutput(const char* s, size_t len, void* user);
  static int onPushLine(int cols, const VTermScreenCell* cells, void* user);
  static int onPopLine(int cols, VTermScreenCell* cells, void* user);
  VTermScreenCell cell(int row, int col) const;

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int rows_, cols_;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;
  bool cursorBlink_ = true;
  int bells_ = 0;
  std::string replies_;
  bool scrollback_ = false;
  std::vector<std::vector<VTermScreenCell>> lines_;  // the scrollback, oldest first
};

