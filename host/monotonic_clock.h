// The clock the machine runs on: CLOCK_MONOTONIC in microseconds. The lines the host opens and
// the terminal back end read it.
#pragma once

#include <cstdint>

namespace host {

uint64_t monotonic_us();

}  // namespace host
