// What the environment says of the terminal: its characters (the locale's
// codeset), whether it re-wraps its rows, how its cursor colour goes back.
#include "platform/terminal.h"

#include <cstring>
#include <string>

bool rewrapsRowsOnResize(const char* term, const char* vteVersion, const char* konsoleVersion) {
  std::string name = term ? term : "";
  auto startsWith = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  return startsWith("tmux") || startsWith("screen") || name == "xterm-kitty" || startsWith("alacritty") ||
         (vteVersion && *vteVersion) || (konsoleVersion && *konsoleVersion);
}

bool rewrapNotFollowed(const char* term, const char* vteVersion, const char* konsoleVersion) {
  std::string name = term ? term : "";
  if (name.rfind("tmux", 0) == 0 || name.rfind("screen", 0) == 0) return false;  // their own re-wrap, inside any of these
  return name.rfind("rxvt-unicode", 0) == 0 || name == "xterm-kitty" || name.rfind("alacritty", 0) == 0 ||
         (vteVersion && *vteVersion) || (konsoleVersion && *konsoleVersion);
}

std::string cursorColourRestore(const char* term, const char* colorFgBg) {
  std::string name = term ? term : "";
  if (name == "linux" || name == "dumb") return "";  // the Linux console would show the sequence as text
  // st takes a cursor colour but no reset, and mlterm 3.9 none: it never ends
  // the reset's string, and swallows the shell's output after it.
  if (name == "st" || name.rfind("st-", 0) == 0 || name.rfind("mlterm", 0) == 0) return "";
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
