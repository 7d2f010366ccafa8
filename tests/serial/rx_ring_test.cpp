// The receive ring on its own (a small storage shows the wrap-around and the one free slot), and
// a reader on the main line busy-waiting for the handler to fill it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "serial/serial.h"
#include "tests/sim/bus_trace.h"
#include "tests/sim/sim_pc.h"

namespace {

TEST(RxRing, HoldsOneLessThanItsSizeAndWrapsAround) {
  sim::SimPc pc;
  pc.run([] {
    uint8_t storage[4] = {};
    ring_buffer ring;
    ring_init(&ring, storage, sizeof storage);
    EXPECT_EQ(ring.read, storage);
    EXPECT_EQ(ring.write, storage);
    EXPECT_EQ(ring.end, storage + 4);
    EXPECT_EQ(ring_has_data(&ring), 0);
    EXPECT_EQ(ring_get(&ring), -1);

    // Many rounds, so that both positions pass the end of storage several times.
    std::string taken;
    std::string expected;
    for (int round = 0; round < 5; ++round) {
      for (int i = 0; i < 3; ++i) {
        const uint8_t byte = static_cast<uint8_t>('a' + round * 3 + i);
        EXPECT_EQ(ring_put(byte, &ring), 0);
        expected += static_cast<char>(byte);
      }
      uint8_t* write_when_full = ring.write;
      EXPECT_EQ(ring_put('#', &ring), -1) << "round " << round;
      EXPECT_EQ(ring.write, write_when_full);
      EXPECT_EQ(ring_has_data(&ring), 1);
      for (int16_t c = ring_get(&ring); c >= 0; c = ring_get(&ring)) taken += static_cast<char>(c);
    }
    EXPECT_EQ(taken, expected);
    return 0;
  });
}

TEST(RxRing, ReadersDisableInterruptsWhileTheyLook) {
  sim::SimPc pc;
  pc.run([] {
    uint8_t storage[4] = {};
    ring_buffer ring;
    ring_init(&ring, storage, sizeof storage);
    ring_put(0xFF, &ring);
    sim::start_bus_trace();
    EXPECT_EQ(ring_has_data(&ring), 1);
    EXPECT_EQ(ring_get(&ring), 0xFF) << "a byte of 255 is not mistaken for empty";
    EXPECT_EQ(ring_get(&ring), -1);
    EXPECT_EQ(sim::take_bus_trace(),
              (std::vector<std::string>{"cli", "sti", "cli", "sti", "cli", "sti"}));
    return 0;
  });
}

TEST(RxRing, AReaderWaitingOnTheRingSeesWhatTheHandlerStored) {
  sim::SimPc pc;
  pc.run([&] {
    serial_reset();
    bios_serial(0, 0x83, 0);
    uint16_t found = 0;
    EXPECT_TRUE(serial_locate_port(0, &found));
    serial_install();
    pc.com(1).receive_at(pc.now() + 3000000, "OK");
    std::string reply;
    // Bounded, so that a machine that never lets the line deliver fails instead of hanging.
    for (long spins = 0; reply.size() < 2 && spins < 1000000; ++spins) {
      if (ring_has_data(&serial_driver.rx_ring)) {
        reply += static_cast<char>(ring_get(&serial_driver.rx_ring));
      }
    }
    EXPECT_EQ(reply, "OK");
    serial_remove();
    return 0;
  });
}

}  // namespace
