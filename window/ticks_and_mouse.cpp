// Waits on the BIOS tick count, and the mouse driver's button releases in text cells.
#include <cstdint>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/tick_wait.h"
#include "platform/timer_rate.h"
#include "window/window.h"

namespace {

constexpr int PIXELS_PER_CELL = 8;  // the mouse driver's text-mode coordinates

// The count is a dword the timer interrupt updates in two halves: read it with interrupts off.
uint32_t read_tick_count() {
  disable_interrupts();
  const uint32_t ticks = bda_dword(BDA_TICK_COUNT);
  enable_interrupts();
  return ticks;
}

// Ticks from `earlier` to `later`; the count starts again at 0 at midnight.
uint32_t ticks_since(uint32_t earlier, uint32_t later) {
  if (later >= earlier) return later - earlier;
  if (earlier >= pc::TICKS_PER_DAY) return later;  // not a count the BIOS keeps: start afresh
  return later + (pc::TICKS_PER_DAY - earlier);
}

}  // namespace

void wait_ticks(int32_t ticks) {
  if (ticks <= 0) return;
  announce_tick_wait(static_cast<uint32_t>(ticks));
  // Adding up the steps between readings keeps a wait across midnight from ending early or
  // never ending.
  uint32_t last = read_tick_count();
  int64_t elapsed = 0;
  while (elapsed < ticks) {
    const uint32_t now = read_tick_count();
    elapsed += ticks_since(last, now);
    last = now;
  }
}

void read_mouse_releases(int16_t button, int16_t* status, int16_t* count, int16_t* row,
                         int16_t* column) {
  int buttons_down = 0;
  int releases = 0;
  int x = 0;
  int y = 0;
  if (window_kit.mouse_status & 1) mouse_releases(button, &buttons_down, &releases, &x, &y);
  *status = static_cast<int16_t>(buttons_down);
  *count = static_cast<int16_t>(releases);
  *row = static_cast<int16_t>(y / PIXELS_PER_CELL);
  *column = static_cast<int16_t>(x / PIXELS_PER_CELL);
}
