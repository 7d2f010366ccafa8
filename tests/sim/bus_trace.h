// The machine's bus trace as short readable lines ("in 2FD = 60", "out 21 B0", "cli",
// "set 0B 1000:0100"), so that a test compares whole sequences and a mismatch reads plainly.
#pragma once

#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/machine.h"

namespace sim {

std::string describe(const pc::BusEvent& event);
std::vector<std::string> describe(const std::vector<pc::BusEvent>& trace);
// A far pointer as SSSS:OOOO, the form describe() uses for vectors.
std::string describe(FarPointer pointer);

// Starts recording the program's bus traffic afresh; call inside a run.
void start_bus_trace();
// What was recorded since start_bus_trace, described; recording stops.
std::vector<std::string> take_bus_trace();

}  // namespace sim
