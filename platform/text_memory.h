// Where text video memory lies and how it is laid out: 80 x 25 cells of (character, attribute)
// at B800h:0 (colour) or B000h:0 (monochrome).
#pragma once

#include <cstdint>

inline constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
inline constexpr uint16_t MONO_TEXT_SEGMENT = 0xB000;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLUMNS * 2;
