#include "platform/keyboard.h"

#include "platform/machine.h"

namespace {

constexpr uint8_t CTRL_C = 3;
constexpr int ESC = 27;

// DOS checks the keyboard for Ctrl-C on its console calls: it takes the key and raises the
// Ctrl-Break action (INT 23h).
void check_ctrl_c(pc::Machine& m) {
  if (!m.key_queue.empty() && (m.key_queue.front().code & 0xFF) == CTRL_C) {
    uint16_t code = 0;
    m.take_key(code);
    m.break_pending = true;
    m.boundary(true);
  }
}

// DOS service 08h: one character without echo; an extended key gives 0 and then its scan code.
int dos_read_no_echo(pc::Machine& m) {
  m.boundary(true);
  if (m.dos_pending_scan >= 0) {
    const int scan = m.dos_pending_scan;
    m.dos_pending_scan = -1;
    return scan;
  }
  for (;;) {
    check_ctrl_c(m);
    uint16_t code = 0;
    if (m.take_key(code)) {
      const uint8_t character = code & 0xFF;
      const uint8_t scan = code >> 8;
      if (keystroke_is_extended(character, scan)) {
        m.dos_pending_scan = scan;
        return 0;
      }
      return character;
    }
    if (m.hung_up()) {
      m.answer_hung_up_read();
      return ESC;
    }
    m.idle(pc::POLL_KEYBOARD);
    m.boundary(true);
  }
}

}  // namespace

bool keystroke_is_extended(uint8_t character, uint8_t scan) {
  return character == 0 || (character == 0xE0 && scan != 0);
}

int key_available() {
  auto& m = pc::machine();
  m.boundary(true);
  if (m.pushed_back_key >= 0 || m.dos_pending_scan >= 0) return 1;
  check_ctrl_c(m);
  if (!m.key_queue.empty() || m.hung_up()) return 1;
  m.poll(pc::POLL_KEYBOARD);
  return 0;
}

int key_read() {
  auto& m = pc::machine();
  if (m.pushed_back_key >= 0) {
    const int key = m.pushed_back_key;
    m.pushed_back_key = -1;
    m.note_change();
    return key;
  }
  return dos_read_no_echo(m);
}

int key_push_back(int key) {
  auto& m = pc::machine();
  if (key < 0 || m.pushed_back_key >= 0) return -1;
  m.pushed_back_key = key;
  m.note_change();
  return key;
}
