#include "host/calls/dialing_window.h"

#include <cstdint>

namespace host {

namespace {

constexpr int COLUMNS = 80;
// The window's three rows, its double-line border's corners and sides (code page 437); it is
// centred, as wide as its text and a border on either side.
constexpr int TOP = 11;
constexpr int MIDDLE = 12;
constexpr int BOTTOM = 13;
constexpr uint8_t TOP_LEFT = 0xC9;
constexpr uint8_t TOP_RIGHT = 0xBB;
constexpr uint8_t BOTTOM_LEFT = 0xC8;
constexpr uint8_t BOTTOM_RIGHT = 0xBC;
constexpr uint8_t SIDE = 0xBA;
constexpr char PREFIX[] = "Dialing ";
constexpr size_t PREFIX_LENGTH = sizeof PREFIX - 1;

uint8_t glyph(const pc::Frame& frame, int row, int column) {
  return frame.cells[(row * COLUMNS + column) * 2];
}

bool framed(const pc::Frame& frame, int left, int right) {
  return glyph(frame, TOP, left) == TOP_LEFT && glyph(frame, TOP, right) == TOP_RIGHT &&
         glyph(frame, MIDDLE, left) == SIDE && glyph(frame, MIDDLE, right) == SIDE &&
         glyph(frame, BOTTOM, left) == BOTTOM_LEFT && glyph(frame, BOTTOM, right) == BOTTOM_RIGHT;
}

// Whether `command` dials `number` and sends `digits`, commas of the wait between them.
bool dials(const std::string& command, const std::string& number, const std::string& digits) {
  const std::string head = "ATDT" + number;
  if (command.compare(0, head.size(), head) != 0) return false;
  const std::string tail = digits + (digits.find('#') == std::string::npos ? "#" : "");
  for (size_t at = head.size(); at <= command.size(); ++at) {
    if (command.compare(at, std::string::npos, tail) == 0) return true;
    if (at == command.size() || command[at] != ',') return false;
  }
  return false;
}

}  // namespace

std::string dialing_message(const pc::Frame& frame) {
  if (!frame.cells) return {};
  for (int left = 0; left < COLUMNS / 2; ++left) {
    // A centred window of an even or an odd width.
    for (const int width : {COLUMNS - 2 * left, COLUMNS - 1 - 2 * left}) {
      const int right = left + width - 1;
      if (width < static_cast<int>(PREFIX_LENGTH) + 2 || !framed(frame, left, right)) continue;
      std::string message;
      for (int column = left + 1; column < right; ++column) {
        message += static_cast<char>(glyph(frame, MIDDLE, column));
      }
      if (message.compare(0, PREFIX_LENGTH, PREFIX) == 0) return message;
    }
  }
  return {};
}

std::string contact_dialled(const std::string& message, const std::string& command) {
  if (message.compare(0, PREFIX_LENGTH, PREFIX) != 0) return {};
  const std::string text = message.substr(PREFIX_LENGTH);
  // "NAME  NUMBER  DIGITS": the first way of splitting it that makes the command.
  for (size_t a = text.find("  "); a != std::string::npos; a = text.find("  ", a + 1)) {
    const std::string rest = text.substr(a + 2);
    for (size_t b = rest.find("  "); b != std::string::npos; b = rest.find("  ", b + 1)) {
      if (dials(command, rest.substr(0, b), rest.substr(b + 2))) return text.substr(0, a);
    }
  }
  return {};
}

}  // namespace host
