// Idling: a program that busy-waits is noticed and the back end idles until the next event, so a
// wait of seconds costs a handful of polls per event; a wait that nothing can end is reported.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint16_t COM1_DATA = 0x3F8;
constexpr uint16_t COM1_LSR = 0x3FD;
// Polls a waiting program may spend per event before the machine idles, with room to spare.
constexpr long POLLS_PER_EVENT = 20;

long wait_ticks_counting(uint32_t ticks) {
  long polls = 0;
  const uint32_t start = bda_dword(BDA_TICK_COUNT);
  while (bda_dword(BDA_TICK_COUNT) - start < ticks) ++polls;
  return polls;
}

TEST(Idle, TwentySecondsOfTickWaitingCostsAFewPollsATick) {
  sim::SimPc pc;
  long polls = 0;
  pc.run([&] {
    polls = wait_ticks_counting(364);
    return 0;
  });
  EXPECT_NEAR(pc.now() / 1e6, 364 / 18.2065, 0.06);
  EXPECT_LE(polls, 364 * POLLS_PER_EVENT);
}

TEST(Idle, TransmitterPollingCostsAFewPollsACharacter) {
  sim::SimPc pc;
  const std::string text(240, 'U');  // two seconds at 1200 baud
  long polls = 0;
  pc.run([&] {
    bios_serial(0, 0x83, 0);
    for (char c : text) {
      while (!(port_in(COM1_LSR) & 0x20)) ++polls;
      port_out(COM1_DATA, static_cast<uint8_t>(c));
    }
    return 0;
  });
  EXPECT_EQ(pc.com(1).sent_text(), text);
  EXPECT_NEAR(pc.now() / 1e6, 2.0, 0.02);
  EXPECT_LE(polls, static_cast<long>(text.size()) * POLLS_PER_EVENT);
}

TEST(Idle, AWaitThatNothingCanEndIsReportedAsStalled) {
  struct Case {
    const char* what;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"DOS key read", [] { key_read(); }},
      {"BIOS key read", [] { bios_read_key(); }},
      {"key_available loop",
       [] {
         while (!key_available()) {
         }
       }},
      {"received data that never comes",
       [] {
         while (!(port_in(COM1_LSR) & 0x01)) {
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    EXPECT_THROW(pc.run([&] {
      c.wait();
      return 0;
    }),
                 sim::Stalled);
  }
}

TEST(Idle, KeysAreTypedWhenTheProgramWaitsForOneNotDuringATickWait) {
  sim::SimPc pc;
  uint32_t start = 0;
  uint32_t typed_at = 0;
  pc.checkpoint([&] { typed_at = pc::machine().tick_count(); });
  pc.type(sim::ENTER);
  int key = 0;
  pc.run([&] {
    start = bda_dword(BDA_TICK_COUNT);
    EXPECT_EQ(key_available(), 0);  // a glance at the keyboard before a long wait
    wait_ticks_counting(36);
    key = key_read();
    return 0;
  });
  EXPECT_EQ(key, 13);
  EXPECT_GE(typed_at - start, 36u) << "the key was typed during the wait";
}

TEST(Idle, ALoopThatGlancesAtTheKeyboardOnceATickStillGetsItsKey) {
  sim::SimPc pc;
  pc.type('k');
  uint32_t waited = 0;
  int key = 0;
  pc.run([&] {
    const uint32_t start = bda_dword(BDA_TICK_COUNT);
    while (!key_available()) wait_ticks_counting(1);
    key = key_read();
    waited = bda_dword(BDA_TICK_COUNT) - start;
    return 0;
  });
  EXPECT_EQ(key, 'k');
  EXPECT_LE(waited, 2u);
}

}  // namespace
