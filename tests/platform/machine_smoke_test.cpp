/*
 * Runs one small program on the simulated PC from its start to its exit code, passing once through
 * text memory, the keyboard and the clock.
 */
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tests/sim/sim_pc.h"

namespace {

TEST(MachineSmoke, ProgramRunsReadsKeysAndWaitsOnTheVirtualClock) {
  sim::SimPc pc;
  pc.type('A', sim::F1);
  int keys[3] = {};
  uint32_t before = 0;
  uint32_t after = 0;
  const int code = pc.run([&] {
    video_memory(0xB800)[0] = 'X';
    keys[0] = key_read();
    keys[1] = key_read();
    keys[2] = key_read();
    before = bda_dword(BDA_TICK_COUNT);
    while (bda_dword(BDA_TICK_COUNT) - before < 182) {
    }
    after = bda_dword(BDA_TICK_COUNT);
    return 3;
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(keys[0], 'A');
  EXPECT_EQ(keys[1], 0);
  EXPECT_EQ(keys[2], 0x3B);
  EXPECT_EQ(after - before, 182u);
  // 182 ticks at about 18.2065 a second take 9.996 seconds, and now() counts microseconds.
  EXPECT_NEAR(static_cast<double>(pc.now()), 10e6, 0.1e6);
  EXPECT_EQ(pc.row(0).substr(0, 1), "X");
}

}  // namespace
