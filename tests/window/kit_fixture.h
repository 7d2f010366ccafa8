// Runs test code on a fresh simulated PC with the window kit set up as the program sets it up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/video.h"
#include "tests/sim/sim_pc.h"
#include "window/window.h"

namespace kit_test {

inline int run_with_kit(sim::SimPc& pc, const std::function<void()>& body) {
  return pc.run([&] {
    window_reset();
    init_video();
    body();
    return 0;
  });
}

inline std::vector<uint8_t> kit_screen() {
  const uint8_t* cells = video_memory(window_kit.screen_segment);
  return std::vector<uint8_t>(cells, cells + SCREEN_BYTES);
}

// Every cell different from its neighbours, so that a misplaced restore shows.
inline void fill_with_pattern() {
  uint8_t* cells = video_memory(window_kit.screen_segment);
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    cells[i * 2] = static_cast<uint8_t>('!' + i % 90);
    cells[i * 2 + 1] = static_cast<uint8_t>(i % 251 + 1);
  }
}

inline uint8_t char_at(int row, int column) {
  return video_memory(window_kit.screen_segment)[(row * SCREEN_COLUMNS + column) * 2];
}
inline uint8_t attr_at(int row, int column) {
  return video_memory(window_kit.screen_segment)[(row * SCREEN_COLUMNS + column) * 2 + 1];
}

}  // namespace kit_test
