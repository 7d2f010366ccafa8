// The PC's clock tick: the timer chip counts at 1193182 Hz and the BIOS counts a tick every
// 65536 of its counts, about 18.2065 ticks a second.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint64_t TIMER_HZ = 1193182;
inline constexpr uint64_t TIMER_COUNTS_PER_TICK = 65536;
inline constexpr uint32_t TICKS_PER_DAY = 0x1800B0;  // the BIOS count wraps at midnight
inline constexpr double TICK_MS = TIMER_COUNTS_PER_TICK * 1000.0 / TIMER_HZ;

// Whole ticks in `us` microseconds.
constexpr uint64_t ticks_in_us(uint64_t us) {
  return us * TIMER_HZ / (TIMER_COUNTS_PER_TICK * 1000000);
}

// The first whole microsecond at or after the end of `ticks` ticks.
constexpr uint64_t us_of_ticks(uint64_t ticks) {
  return (ticks * TIMER_COUNTS_PER_TICK * 1000000 + TIMER_HZ - 1) / TIMER_HZ;
}

}  // namespace pc
