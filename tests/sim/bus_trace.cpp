/*
 * Formats bus events as text and switches the machine's recording on and off. Starting clears old
 * events before recording; taking stops recording, then formats and clears, so a pair of calls
 * sees just its own traffic. Both use the running machine's one shared trace, so a second start
 * throws away whatever has not been taken.
 */
#include "tests/sim/bus_trace.h"

#include <cstdio>

namespace sim {

std::string describe(FarPointer pointer) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", pointer.segment, pointer.offset);
  return text;
}

std::string describe(const pc::BusEvent& event) {
  char text[48];
  // Vector events carry a far pointer in one 32-bit value with the segment in the high half:
  // 10000100h reads as 1000:0100.
  const FarPointer pointer{static_cast<uint16_t>(event.value >> 16),
                           static_cast<uint16_t>(event.value & 0xFFFF)};
  switch (event.kind) {
    case pc::BusEvent::PORT_IN:
      std::snprintf(text, sizeof text, "in %X = %02X", event.address, event.value);
      return text;
    case pc::BusEvent::PORT_OUT:
      std::snprintf(text, sizeof text, "out %X %02X", event.address, event.value);
      return text;
    case pc::BusEvent::GET_VECTOR:
      std::snprintf(text, sizeof text, "get %02X = ", event.address);
      return text + describe(pointer);
    case pc::BusEvent::SET_VECTOR:
      std::snprintf(text, sizeof text, "set %02X ", event.address);
      return text + describe(pointer);
    case pc::BusEvent::CLI:
      return "cli";
    case pc::BusEvent::STI:
      return "sti";
  }
  return "?";
}

std::vector<std::string> describe(const std::vector<pc::BusEvent>& trace) {
  std::vector<std::string> lines;
  for (const pc::BusEvent& event : trace) lines.push_back(describe(event));
  return lines;
}

void start_bus_trace() {
  auto& m = pc::machine();
  m.bus_trace.clear();
  m.trace_bus = true;
}

std::vector<std::string> take_bus_trace() {
  auto& m = pc::machine();
  m.trace_bus = false;
  std::vector<std::string> lines = describe(m.bus_trace);
  m.bus_trace.clear();
  return lines;
}

}  // namespace sim
