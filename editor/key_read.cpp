// One key as the editor reads it, and whether a Ctrl key is held: shared by the key loop and the
// field editor, which both read keys.
#include "editor/editor_internal.h"
#include "platform/bios.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t CTRL_FLAG = 0x04;  // BIOS shift flags: a Ctrl key is down

}  // namespace

int16_t ctrl_held() {
  return (bios_shift_flags() & CTRL_FLAG) ? 1 : -3;
}

int16_t read_key_code() {
  int key = key_read();
  auto& e = editor_state;
  if (e.break_told && e.rec_file) {
    // A key after the notice of unsaved edits: it goes, and a later Ctrl-Break asks again.
    e.break_told = false;
    draw_status_line();
  }
  if (key == KEY_TAB && ctrl_held() == 1) key = KEY_CTRL_TAB;
  if (key == 0) key = EXTENDED_KEY + EXTENDED_KEY_OFFSET + key_read();
  return static_cast<int16_t>(key);
}

int16_t typed_byte(int16_t key) {
  if (key < EXTENDED_KEY) return key;
  const int code = key - EXTENDED_KEY;
  return code <= 0xFF ? static_cast<int16_t>(code) : int16_t{-1};
}
