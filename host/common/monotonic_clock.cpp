/*
 * Reads CLOCK_MONOTONIC in whole microseconds: 2 s and 1,500 ns give 2000001.
 */
#include "host/common/monotonic_clock.h"

#include <time.h>

namespace host {

uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace host
