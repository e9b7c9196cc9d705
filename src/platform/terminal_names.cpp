// What the environment says of the terminal: its characters (the locale's
// codeset), whether it re-wraps its rows, how its cursor colour goes back;
// and what the terminal's own answer allows the start to ask it.
#include "platform/terminal.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isSt(const std::string& name) { return name == "st" || name.rfind("st-", 0) == 0; }

bool rewrapsRowsOnResize(const std::string& name, const char* vteVersion, const char* konsoleVersion) {
  auto startsWith = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  return startsWith("tmux") || startsWith("screen") || name == "xterm-kitty" || startsWith("alacritty") ||
         (vteVersion && *vteVersion) || (konsoleVersion && *konsoleVersion);
}

bool rewrapNotFollowed(const std::string& name, const char* vteVersion, const char* konsoleVersion) {
  if (name.rfind("tmux", 0) == 0 || name.rfind("screen", 0) == 0) return false;  // their own re-wrap, inside any of these
  return name.rfind("rxvt-unicode", 0) == 0 || name == "xterm-kitty" || name.rfind("alacritty", 0) == 0 ||
         (vteVersion && *vteVersion) || (konsoleVersion && *konsoleVersion);
}

std::string cursorColourRestore(const std::string& name, const char* colorFgBg) {
  if (name == "linux" || name == "dumb") return "";  // the Linux console would show the sequence as text
  // st takes a cursor colour but no reset, and mlterm 3.9 none: it never ends
  // the reset's string, and swallows the shell's output after it.
  if (isSt(name) || name.rfind("mlterm", 0) == 0) return "";
  if (name.rfind("rxvt", 0) != 0) return "\x1b]112\a";  // reset to the terminal's own (xterm's OSC 112)
  // urxvt knows no reset: with no colour of its own it draws the cursor in
  // the text's, which it names in COLORFGBG ("0;default;15": black text).
  // Where that is not told, the colour is left alone.
  const char* fields = colorFgBg ? colorFgBg : "";
  int fg = -1;
  if (fields[0] >= '0' && fields[0] <= '9') {
    fg = fields[0] - '0';
    if (fields[1] >= '0' && fields[1] <= '9') fg = fg * 10 + (fields[1] - '0');
    const char* rest = fields + (fields[1] >= '0' && fields[1] <= '9' ? 2 : 1);
    if (*rest != ';' && *rest != '\0') fg = -1;
  }
  if (fg < 0 || fg > 15) return "";
  return "\x1b]12;" + std::to_string(fg) + "\a";
}

LocaleCodeset localeCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
  // Loading the locale costs a dozen system calls for one bit; the name says it.
  const char* name = lcAll && *lcAll ? lcAll : lcCtype && *lcCtype ? lcCtype : lang;
  if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return LocaleCodeset::None;
  // The codeset after the dot ("en_US.UTF-8"), or the whole name when it is
  // a codeset alone ("UTF-8", which SSH clients of other systems send).
  const char* dot = std::strchr(name, '.');
  const char* codesetStart = dot ? dot + 1 : name;
  // Codeset names compare as glibc normalises them: letters in one case,
  // digits, nothing else ("UTF-8", "utf8").
  std::string codeset;
  for (const char* p = codesetStart; *p && *p != '@'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') codeset += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) codeset += c;
  }
  return codeset == "utf8" ? LocaleCodeset::Utf8 : LocaleCodeset::Other;
}

}  // namespace

TerminalEnvironment environmentNow() {
  TerminalEnvironment e;
  e.term = std::getenv("TERM");
  e.mlterm = std::getenv("MLTERM");
  e.vteVersion = std::getenv("VTE_VERSION");
  e.konsoleVersion = std::getenv("KONSOLE_VERSION");
  e.colorFgBg = std::getenv("COLORFGBG");
  e.lcAll = std::getenv("LC_ALL");
  e.lcCtype = std::getenv("LC_CTYPE");
  e.lang = std::getenv("LANG");
  return e;
}

TerminalTraits traitsFor(const TerminalEnvironment& e) {
  std::string name = e.term ? e.term : "";
  TerminalTraits t;
  t.dumb = name == "dumb";
  t.linuxConsole = name == "linux";
  t.st = isSt(name);
  t.blocksOnly = name.rfind("mlterm", 0) == 0 || e.mlterm;
  t.rewrapsRows = rewrapsRowsOnResize(name, e.vteVersion, e.konsoleVersion);
  t.rewrapNotFollowed = rewrapNotFollowed(name, e.vteVersion, e.konsoleVersion);
  // mlterm names itself in MLTERM also where its TERM says xterm.
  if (!e.mlterm) t.cursorColourBack = cursorColourRestore(name, e.colorFgBg);
  t.codeset = localeCodeset(e.lcAll, e.lcCtype, e.lang);
  return t;
}

StartQueries queriesFor(bool answered, int type, int version, bool st) {
  // A terminal that does not answer may show anything else as text; st,
  // which answers none of this but knows its cursor colour, names itself in
  // TERM. Its cursor colour may have been set at run time (a black one would
  // vanish on the tool's black cells), and it has no reset for it: it is
  // asked, so that the end can set it back.
  if (!answered) return {false, false, false, st, st};
  // Type and version as measured: xterm 41 (VT420) with its patch number,
  // VTE 65, mlterm 24, kitty 1 with the version 4000 (Konsole is 1 with its
  // own), libvterm 0 with 100 (PuTTY is 0 with 136, alacritty 0 with its
  // own). Each of these takes both queries.
  bool full = type == 41 || type == 65 || type == 24 || (type == 1 && version == 4000) || (type == 0 && version == 100);
  // urxvt (85) answers the mode query and ignores the shape query.
  bool modes = full || type == 85;
  // mlterm says it is xterm 279 as a VT320, also where TERM says xterm (and
  // sudo has dropped MLTERM): it takes no cursor colour, never ends the
  // colour reset's string, and draws its underline cursor in black.
  bool mlterm = type == 24 && version == 279;
  // Every terminal that answers this parses cursor moves and erases, which
  // is all the probe needs, and operating system commands, with which every
  // shell sets the window title; the rest (Konsole, PuTTY, alacritty, zutty,
  // tmux 84, screen 83, which hands strings on to its own terminal) gets no
  // other query.
  // zutty (64 with version 0) takes neither a cursor colour nor a shape, and
  // draws its cursor in the text's colour: black on the tool's black cells
  // in a light scheme.
  bool zutty = type == 64 && version == 0;
  return {full, modes, true, !mlterm, false, mlterm, zutty};
}
