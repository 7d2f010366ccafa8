// What attribute bit 7 does on the terminal: a setting of the machine, read by the screen.
#pragma once

#include <cstdint>

namespace host {

enum class BlinkSetting : uint8_t {
  BLINK,   // blinks: the terminal's blink, or toggled here where the terminal has none
  TOGGLE,  // blinks, always toggled here (for terminals that ignore their blink attribute)
  BRIGHT,  // selects a bright background
};

}  // namespace host
