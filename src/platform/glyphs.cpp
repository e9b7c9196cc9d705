#include "platform/glyphs.h"

#include <array>
#include <unordered_map>

namespace {

// Code page 437 as the PC display draws it: 01-1F and 7F are the graphic
// glyphs of the display, not control characters; 00 shows as a blank and FF
// as a no-break space.
constexpr const char* kLowRows = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr const char* kHighRows =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Decodes one UTF-8 character of a trusted literal.
uint32_t nextCodePoint(const char*& p) {
  Utf8Reader r;
  (void)beginUtf8(r, static_cast<uint8_t>(*p++));
  while (r.left > 0) (void)continueUtf8(r, static_cast<uint8_t>(*p++));
  return r.codePoint;
}

struct Tables {
  std::array<uint32_t, 256> glyph{};
  std::array<std::string, 256> utf8{};
  std::unordered_map<uint32_t, int> code;
};

Tables makeTables() {
  Tables t;
  const char* p = kLowRows;
  for (int c = 0; c < 32; ++c) t.glyph[c] = nextCodePoint(p);
  for (int c = 32; c < 127; ++c) t.glyph[c] = static_cast<uint32_t>(c);
  t.glyph[127] = 0x2302;  // ⌂
  p = kHighRows;
  for (int c = 128; c < 256; ++c) t.glyph[c] = nextCodePoint(p);
  for (int c = 0; c < 256; ++c) {
    appendUtf8(t.utf8[c], t.glyph[c]);
    if (c != 0) t.code.emplace(t.glyph[c], c);
  }
  // The display's ß doubles as beta and its ε as "element of" in PC texts.
  t.code.emplace(0x03B2, 0xE1);
  t.code.emplace(0x2208, 0xEE);
  return t;
}

const Tables& tables() {
  static const Tables t = makeTables();
  return t;
}

}  // namespace

void appendGlyph(std::string& out, uint8_t code, bool utf8) {
  // Code page 437 is ASCII there: most of what the tool shows.
  if (code >= 32 && code < 127) {
    out += static_cast<char>(code);
  } else if (utf8) {
    out += tables().utf8[code];
  } else {
    out += '?';
  }
}

int codeForCharacter(uint32_t codePoint) {
  const auto& map = tables().code;
  auto it = map.find(codePoint);
  return it == map.end() ? -1 : it->second;
}

uint32_t glyphOf(uint8_t code) { return tables().glyph[code]; }

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool beginUtf8(Utf8Reader& r, uint8_t lead) {
  if (lead < 0x80) {
    r = {lead, 0, 0};
    return true;
  }
  // C0 and C1 could only begin overlong forms of ASCII; F5 and up, points
  // beyond U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return false;
  r.left = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  r.codePoint = lead & (0x3Fu >> r.left);
  r.least = r.left == 1 ? 0x80 : r.left == 2 ? 0x800 : 0x10000;
  return true;
}

bool continueUtf8(Utf8Reader& r, uint8_t b) {
  if ((b & 0xC0) != 0x80) return false;
  r.codePoint = (r.codePoint << 6) | (b & 0x3Fu);
  --r.left;
  return true;
}

int64_t utf8CodePoint(const Utf8Reader& r) {
  uint32_t cp = r.codePoint;
  bool wellFormed = r.left == 0 && cp >= r.least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  return wellFormed ? cp : -1;
}

int typedCode(const Utf8Reader& r) {
  int64_t cp = utf8CodePoint(r);
  int code = cp < 0 ? -1 : codeForCharacter(static_cast<uint32_t>(cp));
  return code >= 32 && code != 127 ? code : -1;
}
