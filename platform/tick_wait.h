// A wait on the BIOS tick count, announced: the program still busy-waits on the count as on the
// PC, and the machine, told which tick ends the wait, idles through it in one sleep. Keys, serial
// input and signals still wake it at once.
#pragma once

#include <cstdint>

// The program is about to wait until the tick count has grown by `ticks`.
void announce_tick_wait(uint32_t ticks);
