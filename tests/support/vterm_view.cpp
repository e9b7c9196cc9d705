/*
 * Feeds the tool's output bytes to libvterm and reads back the screen it builds from them. Bytes
 * go in through input(); while libvterm parses them it calls the static handlers, which get the
 * object back from their user pointer and record cursor properties, bells, scrolled-off rows and
 * replies. Cells and the cursor position are not mirrored here but asked of libvterm at each read.
 * Replies pile up until takeReplies() hands them over.
 */
#include "vterm_view.h"

#include "platform/glyphs.h"

#include <cstring>

VtermView::VtermView(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermView::onOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &VtermView::onTermProp;
  callbacks_.bell = &VtermView::onBell;
  callbacks_.sb_pushline = &VtermView::onPushLine;
  callbacks_.sb_popline = &VtermView::onPopLine;
  // libvterm keeps the pointer, not a copy, so the table has to be a member that lives as long as
  // the terminal.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm wants a reset before the screen is first used; coming after the callbacks are set, it
  // also reports the starting cursor properties to onTermProp.
  vterm_screen_reset(screen_, 1);
}

VtermView::~VtermView() { vterm_free(vt_); }

void VtermView::speakEightBit() {
  vterm_set_utf8(vt_, 0);
  // The reset makes the new character set take effect, and it clears the screen too.
  vterm_screen_reset(screen_, 1);
}

void VtermView::input(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtermView::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // This can call onPushLine or onPopLine before it returns, as rows leave the screen or come
  // back.
  vterm_set_size(vt_, rows, cols);
}

int VtermView::onTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<VtermView*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = val->number;
  if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink_ = val->boolean != 0;
  return 1;
}

int VtermView::onBell(void* user) {
  ++static_cast<VtermView*>(user)->bells_;
  return 1;
}

int VtermView::onPushLine(int cols, const VTermScreenCell* cells, void* user) {
  auto* self = static_cast<VtermView*>(user);
  if (self->scrollback_) self->lines_.emplace_back(cells, cells + cols);
  return 1;
}

// Returning 0 tells libvterm that no row is left to take back. A row kept at 80 columns and
// returned to a 100-column screen gets 20 blank cells; one wider than the screen loses its right
// end for good.
int VtermView::onPopLine(int cols, VTermScreenCell* cells, void* user) {
  auto* self = static_cast<VtermView*>(user);
  if (!self->scrollback_ || self->lines_.empty()) return 0;
  std::vector<VTermScreenCell>& line = self->lines_.back();
  for (int c = 0; c < cols; ++c) {
    if (c < static_cast<int>(line.size())) {
      cells[c] = line[static_cast<size_t>(c)];
    } else {
      cells[c] = VTermScreenCell{};
      cells[c].width = 1;
    }
  }
  self->lines_.pop_back();
  return 1;
}

void VtermView::onOutput(const char* s, size_t len, void* user) {
  static_cast<VtermView*>(user)->replies_.append(s, len);
}

std::string VtermView::takeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

VTermScreenCell VtermView::cell(int row, int col) const {
  VTermScreenCell c{};
  VTermPos pos{row - 1, col - 1};
  vterm_screen_get_cell(screen_, pos, &c);
  return c;
}

uint32_t VtermView::glyph(int row, int col) const { return cell(row, col).chars[0]; }

std::string VtermView::rowText(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) {
    uint32_t g = glyph(row, c);
    if (g == 0) out += ' ';
    else appendUtf8(out, g);
  }
  return out;
}

std::string VtermView::trimmedRow(int row) const {
  std::string s = rowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A direct RGB colour gives -1 too, so -1 alone does not prove the default.
int VtermView::foreground(int row, int col) const {
  VTermScreenCell c = cell(row, col);
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || !VTERM_COLOR_IS_INDEXED(&c.fg)) return -1;
  return c.fg.indexed.idx;
}

int VtermView::background(int row, int col) const {
  VTermScreenCell c = cell(row, col);
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg) || !VTERM_COLOR_IS_INDEXED(&c.bg)) return -1;
  return c.bg.indexed.idx;
}

bool VtermView::blink(int row, int col) const { return cell(row, col).attrs.blink != 0; }
bool VtermView::reverse(int row, int col) const { return cell(row, col).attrs.reverse != 0; }
bool VtermView::underline(int row, int col) const { return cell(row, col).attrs.underline != 0; }

int VtermView::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermView::cursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string VtermView::picture() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    out += rowText(r) + "|\n";
    // With the cursor in column 5, four spaces come before the mark.
    if (r == cursorRow()) out += std::string(static_cast<size_t>(cursorCol() - 1), ' ') + "^\n";
  }
  return out;
}

std::string VtermView::allText() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += trimmedRow(r) + "\n";
  return out;
}
