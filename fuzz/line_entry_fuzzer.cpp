// Terminal bytes into the key decoder and the line editor, put together as
// line entry does: the bytes of one read go through the decoder's one loop,
// typed characters that are waiting go in as groups of up to 16, and a
// sequence left unfinished when the bytes stop ends when its wait passes. Whatever arrives, the text stays
// within 255 characters and holds no control byte it was not meant to.
//
// Input: one byte of settings, then the terminal's bytes.
//   bit 0     the terminal sends UTF-8
//   bits 1-4  bytes per read, less one (1 to 16)
//   bit 5     a pause after every read (the Esc wait runs out)
//   bits 6-7  the time between reads: 0, 10, 30 or 200 ms
#include "console/line_editor.h"
#include "platform/key_decoder.h"
#include "platform/pc_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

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

// Takes every key that is waiting, as readLine does between two reads: typed
// characters in groups of up to 16, a paste's characters in groups of their own.
void takeKeys(Entry& en) {
  while (!en.keys.empty()) {
    Key key = en.keys.front();
    en.keys.pop_front();
    std::string group;
    const uint8_t paste = key.paste;
    bool keyLeft = true;
    while (isTypedCharacter(key) && key.paste == paste) {
      group += static_cast<char>(key.code);
      keyLeft = false;
      if ((paste == 0 && group.size() == kMaxGroup) || en.keys.empty()) break;
      key = en.keys.front();
      en.keys.pop_front();
      keyLeft = true;
    }
    if (keyLeft && isTypedCharacter(key)) {
      en.keys.push_front(key);
      keyLeft = false;
    }
    if (!group.empty()) apply(en, paste != 0 ? pasteCharacters(en.edit, group) : typeCharacters(en.edit, group));
    if (keyLeft) apply(en, key.paste != 0 ? applyPastedKey(en.edit, key) : applyKey(en.edit, key));
  }
}

void take(Entry& en, const std::vector<Key>& keys) { en.keys.insert(en.keys.end(), keys.begin(), keys.end()); }

// Time passes until nothing waits, as the key source wakes at each deadline.
void timeOut(KeyDecoder& d, Entry& en, long long& now) {
  for (int i = 0; i < 8; ++i) {
    long long due = decoderDeadline(d);
    if (due < 0) return;
    now = std::max(now, due);
    std::vector<Key> keys;
    decodeTimePassed(d, now, keys);
    take(en, keys);
  }
  fault("decoder still waiting after its waits passed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  KeyDecoder decoder;
  decoder.utf8 = settings & 1;
  const size_t perRead = 1 + ((settings >> 1) & 15);
  const bool pauses = settings & 0x20;
  static constexpr int kGapsMs[] = {0, 10, 30, 200};
  const int gapMs = kGapsMs[(settings >> 6) & 3];
  Entry en;
  long long now = 0;
  for (size_t at = 1; at < size; at += perRead) {
    std::vector<Key> keys;
    size_t n = std::min(perRead, size - at);
    decodeBytes(decoder, std::string_view(reinterpret_cast<const char*>(data + at), n), now, keys);
    take(en, keys);
    if (decoder.pending.size() > 64) fault("decoder holds a runaway sequence");
    if (pauses) timeOut(decoder, en, now);
    takeKeys(en);
    now += gapMs;
    keys.clear();
    if (decoderDeadline(decoder) >= 0 && now >= decoderDeadline(decoder)) decodeTimePassed(decoder, now, keys);
    take(en, keys);
  }
  timeOut(decoder, en, now);
  takeKeys(en);
  return 0;
}
