// BIOS services and the BIOS data area at segment 40h.
#pragma once

#include <cstdint>

#include "platform/bios_data_area.h"

// INT 14h, the serial port service: AH = service, AL = value, DX = port (0 = COM1); returns AX.
uint16_t bios_serial(uint8_t service, uint8_t value, uint16_t port);

// INT 10h video services, on display page 0.
uint8_t bios_video_mode();                                                        // 0Fh: AL
void bios_set_cursor(uint8_t row, uint8_t column);                                // 02h, 0-based
void bios_get_cursor(uint8_t& row, uint8_t& column);                              // 03h
void bios_write_char_attr(uint8_t character, uint8_t attribute, uint16_t count);  // 09h
void bios_teletype(uint8_t character);                                            // 0Eh

// The installed adapter as video detection reports it (the codes of pc::VideoAdapter).
uint8_t bios_video_adapter();

// INT 16h keyboard services.
uint16_t bios_read_key();           // 00h: waits; AH = scan code, AL = character
bool bios_peek_key(uint16_t& key);  // 01h: the next key without taking it
uint8_t bios_shift_flags();         // 02h

// Reads of the BIOS data area (segment 40h).
uint8_t bda_byte(uint16_t offset);
uint16_t bda_word(uint16_t offset);
uint32_t bda_dword(uint16_t offset);
