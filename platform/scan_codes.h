// The PC keyboard's scan codes as the BIOS queues them (US layout, enhanced keyboard): what the
// program compares keys with, what the host's key decoder and the tests' keyboard produce.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

// Keys that give a character.
inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_BACKSPACE = 0x0E;
inline constexpr uint8_t SCAN_TAB = 0x0F;  // with character 0: Shift-Tab
inline constexpr uint8_t SCAN_ENTER = 0x1C;
inline constexpr uint8_t SCAN_SPACE = 0x39;
inline constexpr uint8_t SCAN_BACKSLASH = 0x2B;
inline constexpr uint8_t SCAN_ALT_TAB = 0xA5;
inline constexpr uint8_t SCAN_ALT_DIGIT_ROW = 0x78;  // Alt with 1 .. 0 - = gives 78h .. 83h

// The main block's key for `c`, a shifted symbol sharing its key's code; 0 for no such key.
constexpr uint8_t scan_of_character(char c) {
  constexpr std::string_view ROWS[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                       "zxcvbnm,./"};
  constexpr std::string_view SHIFTED_ROWS[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                               "ZXCVBNM<>?"};
  constexpr uint8_t STARTS[] = {0x02, 0x10, 0x1E, 0x2C};
  if (c == ' ') return SCAN_SPACE;
  if (c == '\\' || c == '|') return SCAN_BACKSLASH;
  if (c == 0) return 0;
  for (int row = 0; row < 4; ++row) {
    for (std::string_view keys : {ROWS[row], SHIFTED_ROWS[row]}) {
      const size_t at = keys.find(c);
      if (at != std::string_view::npos) return static_cast<uint8_t>(STARTS[row] + at);
    }
  }
  return 0;
}

// The keys whose scan code changes with Shift, Ctrl or Alt.
enum class NamedKey : uint8_t {
  UP,
  DOWN,
  LEFT,
  RIGHT,
  HOME,
  END,
  PGUP,
  PGDN,
  INSERT,
  DELETE,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  COUNT
};

struct KeyScans {
  uint8_t plain, shifted, ctrl, alt;
};

inline constexpr std::array<KeyScans, static_cast<size_t>(NamedKey::COUNT)> NAMED_KEY_SCANS = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x3B, 0x54, 0x5E, 0x68},  // F1 .. F10: 3Bh-44h, Shift 54h-5Dh, Ctrl 5Eh-67h, Alt 68h-71h
    {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

constexpr const KeyScans& scans_of(NamedKey key) {
  return NAMED_KEY_SCANS[static_cast<size_t>(key)];
}

// Function key `number` (1 for F1, up to 12).
constexpr NamedKey function_key(int number) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + number - 1);
}

}  // namespace pc
