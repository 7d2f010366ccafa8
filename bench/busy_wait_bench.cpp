// Busy waits on the simulated machine: ten seconds of tick waits (each read of the count between
// CLI and STI, as the window kit does) and ten seconds of sending through the serial driver at
// 1200 baud. The machine notices the waits and jumps the virtual clock, so the twenty virtual
// seconds should cost well under one real second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "serial/serial.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint32_t WAIT_TICKS = 182;  // ten seconds
constexpr int SEND_BYTES = 1200;      // ten seconds at 120 characters a second
constexpr int RUNS = 5;

struct Figures {
  double real_ms = 0;
  double virtual_s = 0;
  long tick_polls = 0;
  size_t bytes_sent = 0;
};

long wait_ticks_counting(uint32_t ticks) {
  long polls = 0;
  disable_interrupts();
  const uint32_t start = bda_dword(BDA_TICK_COUNT);
  enable_interrupts();
  for (;;) {
    disable_interrupts();
    const uint32_t now = bda_dword(BDA_TICK_COUNT);
    enable_interrupts();
    ++polls;
    if (now - start >= ticks) return polls;
  }
}

Figures run_once() {
  sim::SimPc pc;
  Figures figures;
  const auto start = std::chrono::steady_clock::now();
  pc.run([&] {
    serial_reset();
    bios_serial(0, 0x83, 1);
    uint16_t found = 0;
    serial_locate_port(1, &found);
    serial_install();
    const uint64_t begin_us = pc.now();
    figures.tick_polls = wait_ticks_counting(WAIT_TICKS);
    for (int i = 0; i < SEND_BYTES; ++i) serial_send_byte(static_cast<uint8_t>('0' + i % 10));
    figures.virtual_s = (pc.now() - begin_us) / 1e6;
    serial_remove();
    return 0;
  });
  const auto end = std::chrono::steady_clock::now();
  figures.real_ms = std::chrono::duration<double, std::milli>(end - start).count();
  figures.bytes_sent = pc.com(2).sent().size();
  return figures;
}

}  // namespace

int main() {
  std::vector<Figures> runs;
  for (int i = 0; i < RUNS; ++i) runs.push_back(run_once());
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.real_ms < b.real_ms; });
  const Figures& median = runs[RUNS / 2];
  std::printf("busy waits: %u ticks of tick waiting, then %d bytes sent at 1200 baud\n", WAIT_TICKS,
              SEND_BYTES);
  std::printf("  virtual time       %8.3f s\n", median.virtual_s);
  std::printf("  real time (median) %8.3f ms   (fastest %.3f ms, slowest %.3f ms, %d runs)\n",
              median.real_ms, runs.front().real_ms, runs.back().real_ms, RUNS);
  std::printf("  speed-up           %8.0f x\n", median.virtual_s * 1000 / median.real_ms);
  std::printf("  tick-count reads   %8ld   (%.1f a tick)\n", median.tick_polls,
              static_cast<double>(median.tick_polls) / WAIT_TICKS);
  std::printf("  bytes on the line  %8zu\n", median.bytes_sent);
  const bool fast = median.real_ms < 1000;
  std::printf("  goal: under one real second: %s\n", fast ? "met" : "NOT MET");
  return fast ? 0 : 1;
}
