// The paging call: one dial command carrying the number, a pause, the digits and "#", then
// "+++" after the waits. Nothing is read back from the modem.
#include "app/paging_call.h"

#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "window/window.h"

namespace {

constexpr int NAME_WIDTH = 15;
constexpr int NUMBER_WIDTH = 35;
constexpr int WAIT_WIDTH = 2;
constexpr int DIGITS_WIDTH = 15;
constexpr int MESSAGE_SIZE = 8 + NAME_WIDTH + 2 + NUMBER_WIDTH + 2 + DIGITS_WIDTH + 1;
// "ATDT", the number, a comma for every two seconds of a two-digit wait, the digits and "#".
constexpr int COMMAND_SIZE = 4 + NUMBER_WIDTH + 50 + DIGITS_WIDTH + 1 + 1;
constexpr int MAX_DIALING_MESSAGE = SCREEN_COLUMNS - 2;  // the widest window's inside

constexpr int32_t TICKS_PER_WAIT_UNIT = 36;  // about two seconds
constexpr int32_t TICKS_PER_COMMA = 54;      // about three seconds, a modem's comma pause

// A fixed-width hand-over buffer as a terminated string.
void copy_field(char* to, const char* from, int width) {
  std::memcpy(to, from, width);
  to[width] = '\0';
}

int16_t count_commas(const char* text) {
  int16_t commas = 0;
  for (const char* p = text; *p; ++p) commas += *p == ',';
  return commas;
}

// The decimal value at the start of the text: leading blanks, an optional sign, digits.
int16_t decimal_value(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<int16_t>(value * 10 + (*p - '0'));
  return negative ? static_cast<int16_t>(-value) : value;
}

void build_dial_command(char* command, const char* number, int16_t wait, const char* digits) {
  std::strcpy(command, "ATDT");
  std::strcat(command, number);
  char* end = command + std::strlen(command);
  for (int16_t i = 0; i < wait; i += 2) *end++ = ',';
  *end = '\0';
  std::strcat(command, digits);
  if (!std::strchr(digits, '#')) std::strcat(command, "#");
}

}  // namespace

void trim_trailing_blanks(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 &&
         (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
    --length;
  }
  text[length] = '\0';
}

int16_t send_string(const char* text) {
  int16_t sent = 0;
  for (const char* p = text; *p; ++p, ++sent) serial_send_byte(static_cast<uint8_t>(*p));
  return sent;
}

int16_t ask_number_to_send(char* digits) {
  if (open_window(14, 23, 16, 58, 0, 0x14, 0x1F) == 0) return -1;
  add_shadow(7);
  begin_form(0x71, 0x71);
  print_in_window(0, 1, 0x1F, "Number to send ");
  define_input_field(0, 16, digits, "***************", 'U', 1, nullptr, 0);
  const int16_t left_with_esc = read_form();
  close_window();
  return left_with_esc == 1 ? -1 : 0;
}

void show_dialing_window(const char* message) {
  char shown[MAX_DIALING_MESSAGE + 1];
  std::snprintf(shown, sizeof shown, "%s", message);  // so that the window always fits
  const int16_t width = static_cast<int16_t>(std::strlen(shown) + 2);
  const int16_t left = static_cast<int16_t>((SCREEN_COLUMNS - width) / 2);
  open_window(11, left, 13, static_cast<int16_t>(left + width - 1), 1, 0x14, 0x1F);
  add_shadow(7);
  print_in_window(0, 0, 0x9F, shown);
}

void page_contact() {
  char name[NAME_WIDTH + 1];
  char number[NUMBER_WIDTH + 1];
  char wait[WAIT_WIDTH + 1];
  char digits[DIGITS_WIDTH + 1];
  copy_field(name, dial_name, NAME_WIDTH);
  copy_field(number, dial_number, NUMBER_WIDTH);
  copy_field(wait, dial_wait, WAIT_WIDTH);
  copy_field(digits, dial_digits, DIGITS_WIDTH);
  trim_trailing_blanks(name);
  trim_trailing_blanks(number);
  trim_trailing_blanks(digits);
  trim_trailing_blanks(wait);
  // A number of blanks, or of blanks and line ends, is no number: dialling would send the digits
  // to the exchange as the number. Nothing is shown and nothing is sent.
  if (number[0] == '\0') return;
  if (ask_number_to_send(digits) == -1) return;

  char message[MESSAGE_SIZE];
  std::snprintf(message, sizeof message, "Dialing %s  %s  %s", name, number, digits);
  show_dialing_window(message);
  const int16_t commas = static_cast<int16_t>(count_commas(number) + count_commas(digits));
  int16_t seconds_wait = decimal_value(wait);
  if (seconds_wait < 0) seconds_wait = 0;  // the column can hold -1 to -9

  char command[COMMAND_SIZE];
  build_dial_command(command, number, seconds_wait, digits);
  send_string(command);
  send_string("\r");
  wait_ticks(seconds_wait * TICKS_PER_WAIT_UNIT);
  wait_ticks(commas * TICKS_PER_COMMA);
  send_string("+++");
  close_window();
}
