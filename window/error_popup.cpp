// The error pop-up: a red window beside the cursor that waits for one key.
#include <algorithm>
#include <cstring>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/video.h"
#include "window/window.h"

namespace {

constexpr uint8_t POPUP_ATTRIBUTE = 0x4F;  // bright white on red
constexpr char TITLE[] = "[ Error ]";
constexpr int TITLE_LENGTH = sizeof TITLE - 1;
constexpr int MAX_LINES = 8;
constexpr int MAX_LINE_LENGTH = SCREEN_COLUMNS - 4;  // a blank and the border on either side
constexpr int BELOW_LIMIT = 20;                      // cursor rows under this get it below
// Keys taken from the BIOS queue before waiting; a terminal that has gone away answers every
// look with Esc, so the discarding must end by itself.
constexpr int DISCARD_LIMIT = 64;

struct PopupText {
  char lines[MAX_LINES][MAX_LINE_LENGTH + 1] = {};
  int count = 0;
  int width = TITLE_LENGTH;  // the longest line, at least the title
};

// The message's lines, split at each line feed.
PopupText split_lines(const char* message) {
  PopupText text;
  const char* start = message;
  while (text.count < MAX_LINES) {
    const char* end = std::strchr(start, '\n');
    const size_t full = end ? static_cast<size_t>(end - start) : std::strlen(start);
    const int length = static_cast<int>(std::min<size_t>(full, MAX_LINE_LENGTH));
    std::memcpy(text.lines[text.count], start, length);
    text.lines[text.count][length] = '\0';
    text.width = std::max(text.width, length);
    ++text.count;
    if (!end) break;
    start = end + 1;
  }
  return text;
}

void discard_pending_keys() {
  uint16_t key = 0;
  for (int i = 0; i < DISCARD_LIMIT && bios_peek_key(key); ++i) bios_read_key();
}

}  // namespace

void error_popup(const char* message) {
  const TextPosition cursor = text_position();
  const PopupText text = split_lines(message);
  const int height = text.count + 2;
  const int width = text.width + 4;
  const int cursor_row = cursor.row - 1;
  int top = cursor_row < BELOW_LIMIT ? cursor_row + 1 : cursor_row - height;
  top = std::clamp(top, 0, SCREEN_ROWS - height);
  const int left = std::clamp(cursor.column - 1, 0, SCREEN_COLUMNS - width);
  const int16_t handle = open_window(
      static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height - 1),
      static_cast<int16_t>(left + width - 1), 0, POPUP_ATTRIBUTE, POPUP_ATTRIBUTE);
  if (handle != 0) {
    print_at(static_cast<int16_t>(top), static_cast<int16_t>(left + (width - TITLE_LENGTH) / 2),
             POPUP_ATTRIBUTE, TITLE);
    for (int i = 0; i < text.count; ++i) {
      print_in_window(static_cast<int16_t>(i), 1, POPUP_ATTRIBUTE, text.lines[i]);
    }
  }
  console_out(7);
  discard_pending_keys();
  bios_read_key();
  if (handle != 0) close_window();
  set_text_position(cursor.row, cursor.column);
}
