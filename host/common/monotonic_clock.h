// The clock the machine runs on: CLOCK_MONOTONIC in microseconds. The lines the host opens and
// the terminal back end read it; the parts that take a Clock are given another one in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

uint64_t monotonic_us();

// A clock in microseconds, as the terminal back end and the built-in modem's line take it.
using Clock = std::function<uint64_t()>;

}  // namespace host
