// The BIOS data area at segment 40h: where the BIOS keeps what it knows of the machine.
#pragma once

#include <cstdint>

inline constexpr uint16_t BDA_COM_BASE = 0x00;  // four words: COM1..COM4 I/O base, 0 = none
inline constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;
inline constexpr uint16_t BDA_VIDEO_MODE = 0x49;
inline constexpr uint16_t BDA_COLUMNS = 0x4A;      // word
inline constexpr uint16_t BDA_CURSOR = 0x50;       // page 0: column, row
inline constexpr uint16_t BDA_TICK_COUNT = 0x6C;   // dword, 18.2 a second since midnight
inline constexpr uint16_t BDA_MIDNIGHT = 0x70;     // set when the count wrapped at midnight
inline constexpr uint16_t BDA_COM_TIMEOUT = 0x7C;  // four bytes: INT 14h wait, in seconds
inline constexpr uint16_t BDA_ROWS = 0x84;         // rows on screen minus one
