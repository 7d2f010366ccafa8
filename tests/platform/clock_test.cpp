// The BIOS tick count follows the machine clock at the PIT's 1193182 / 65536 Hz and wraps at
// midnight.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bios.h"
#include "platform/timer_rate.h"
#include "tests/sim/sim_pc.h"

namespace {

// When tick `k` after power-on begins: the first microsecond at which k whole PIT periods of
// 65536 counts have passed.
uint64_t tick_start_us(uint64_t k) {
  return (k * 65536ull * 1000000ull + 1193182 - 1) / 1193182;
}

struct TickChange {
  uint32_t count;
  uint64_t us;
};

// Busy-waits on the tick count and notes every change, as a program watching the clock would.
std::vector<TickChange> watch_ticks(sim::SimPc& pc, int changes) {
  std::vector<TickChange> seen;
  uint32_t last = bda_dword(BDA_TICK_COUNT);
  seen.push_back({last, pc.now()});
  while (static_cast<int>(seen.size()) <= changes) {
    const uint32_t now = bda_dword(BDA_TICK_COUNT);
    if (now != last) seen.push_back({now, pc.now()});
    last = now;
  }
  return seen;
}

TEST(TickCount, AdvancesOncePerPitPeriodFromPowerOn) {
  sim::SimPc pc;
  std::vector<TickChange> seen;
  pc.run([&] {
    seen = watch_ticks(pc, 1821);  // a little over 100 seconds
    return 0;
  });
  ASSERT_EQ(seen.front().count, pc.config.start_tick);
  ASSERT_EQ(seen.front().us, 0u);
  for (size_t k = 1; k < seen.size(); ++k) {
    ASSERT_EQ(seen[k].count, pc.config.start_tick + k);
    ASSERT_EQ(seen[k].us, tick_start_us(k)) << "tick " << k;
  }
  EXPECT_NEAR(seen.back().us / 1e6, 1821 / 18.2065, 0.001);
}

TEST(TickCount, WrapsAtMidnightAndSetsTheMidnightFlag) {
  sim::SimPc pc;
  pc.config.start_tick = pc::TICKS_PER_DAY - 3;
  std::vector<TickChange> seen;
  uint8_t flag_before = 0xFF;
  uint8_t flag_after = 0xFF;
  pc.run([&] {
    flag_before = bda_byte(BDA_MIDNIGHT);
    seen = watch_ticks(pc, 5);
    flag_after = bda_byte(BDA_MIDNIGHT);
    return 0;
  });
  std::vector<uint32_t> counts;
  for (const TickChange& change : seen) counts.push_back(change.count);
  EXPECT_EQ(counts, (std::vector<uint32_t>{0x1800AD, 0x1800AE, 0x1800AF, 0, 1, 2}));
  EXPECT_EQ(flag_before, 0);
  EXPECT_EQ(flag_after, 1);
}

}  // namespace
