#pragma once
// The console's screen without a terminal: its bytes go into a libvterm screen
// of the same size, whose cells and cursor are then read.
#include "console/screen_cells.h"
#include "vterm_view.h"

#include <memory>
#include <string>

struct CapturedScreen {
  std::string bytes;
  std::unique_ptr<VtermView> view;

  // A W x H terminal whose cursor is at (row, column), with every row
  // showing its own number so that moves and scrolls can be seen.
  void startAt(int width, int height, int row, int column, bool labelRows = false) {
    view = std::make_unique<VtermView>(height, width);
    std::string shown;
    if (labelRows)
      for (int r = 1; r <= height; ++r) shown += "\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r);
    shown += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    view->input(shown);
    startScreenInMemory(bytes, width, height, row, column);
  }
  // Puts the bytes sent so far on the libvterm screen.
  void show() {
    view->input(bytes);
    bytes.clear();
  }
  ~CapturedScreen() { stopScreenInMemory(); }
};
