// The paging call: one dial command with the number, a pause, the digits and "#", then "+++".
#pragma once

#include <cstdint>

void page_contact();
int16_t ask_number_to_send(char* digits);  // 0 confirmed with Enter, -1 left with Esc
void show_dialing_window(const char* message);
int16_t send_string(const char* text);  // the number of characters sent
void trim_trailing_blanks(char* text);
