/*
 * Gives the program a text console on the modelled screen: character and string output, a line
 * editor and a 1-based cursor. Everything shown goes through pc::teletype; the line editor takes
 * key codes from the machine and changes buffer and screen together, one cell for each stored
 * character. Here only console_print also hands its text to the back end as standard output.
 */
#include "platform/console.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/text_screen.h"
#include "platform/video.h"

namespace {
constexpr uint8_t BACKSPACE = 8;
constexpr uint8_t ENTER = 13;
constexpr uint8_t ESC = 27;
constexpr uint8_t CTRL_C = 3;

// Takes the last character of the line off the screen: back, a blank over it, back again.
void rub_out(pc::Machine& m) {
  for (uint8_t c : {BACKSPACE, uint8_t(' '), BACKSPACE}) pc::teletype(m, c);
}

}  // namespace

void console_out(unsigned char character) {
  auto& m = pc::machine();
  m.boundary(true);
  pc::teletype(m, character);
}

int console_read_line(char* buffer, int size) {
  auto& m = pc::machine();
  int length = 0;
  if (size <= 0) return 0;  // no room even for the terminator
  buffer[0] = '\0';
  for (;;) {
    m.boundary(true);
    if (m.hung_up()) {  // nobody is there to type: an empty line
      m.answer_hung_up_read();
      break;
    }
    uint16_t code = 0;
    if (!m.take_key(code)) {
      m.idle(pc::POLL_KEYBOARD);
      continue;
    }
    const uint8_t character = code & 0xFF;
    const uint8_t scan = code >> 8;
    // Tested before the character checks, so an extended key's character byte is neither stored
    // nor taken for an editing key.
    if (keystroke_is_extended(character, scan)) continue;  // extended keys edit nothing
    if (character == CTRL_C) {
      m.break_pending = true;
      m.boundary(true);
      continue;
    }
    if (character == ENTER) break;
    if (character == BACKSPACE) {
      if (length > 0) {
        --length;
        rub_out(m);
      }
      continue;
    }
    if (character == ESC) {  // starts the line again
      for (; length > 0; --length) rub_out(m);
      continue;
    }
    if (character < ' ') continue;  // nor do control keys
    // One byte stays free for the terminator: size 4 takes three characters and the fourth rings
    // the bell. Enter, Backspace and Esc are handled above, so they still work on a full line.
    if (length >= size - 1) {
      m.backend().bell();
      continue;
    }
    buffer[length++] = static_cast<char>(character);
    pc::teletype(m, character);
  }
  buffer[length] = '\0';
  pc::teletype(m, ENTER);
  pc::teletype(m, '\n');
  return length;
}

void console_print(const char* text) {
  auto& m = pc::machine();
  m.boundary(true);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') pc::teletype(m, '\r');
    pc::teletype(m, static_cast<uint8_t>(*p));
  }
  // The back end gets the text as written, without the carriage returns added for the screen.
  m.backend().console_text({text, std::strlen(text)});
}

TextPosition text_position() {
  uint8_t row = 0;
  uint8_t column = 0;
  bios_get_cursor(row, column);
  return {row + 1, column + 1};
}

void set_text_position(int row, int column) {
  // Checked before the narrowing casts, which would turn column 257 into 0; a position off the
  // screen leaves the cursor where it was.
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) return;
  bios_set_cursor(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}
