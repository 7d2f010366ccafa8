// Interrupt delivery: a received character raises IRQ 4 through OUT2 and the 8259; requests are
// taken one at a time at platform-call boundaries, never nested, only while IF is set except
// inside DOS and BIOS services, which always take them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint16_t COM1_DATA = 0x3F8;
constexpr uint16_t COM1_IER = 0x3F9;
constexpr uint16_t COM1_IIR = 0x3FA;
constexpr uint16_t COM1_MCR = 0x3FC;
constexpr uint16_t COM1_LSR = 0x3FD;
constexpr uint8_t COM1_VECTOR = 0x0C;

// What the test's interrupt routine saw. A routine is a plain function, so it reports here.
struct HandlerLog {
  bool send_eoi = true;
  bool try_to_nest = false;  // ends the interrupt early, opens interrupts and waits
  int calls = 0;
  int depth = 0;
  int deepest = 0;
  bool flag_was_clear = true;
  std::string bytes;
  std::vector<uint64_t> at_us;
};
HandlerLog log_;
sim::SimPc* running_pc = nullptr;

void test_handler() {
  auto& m = pc::machine();
  ++log_.calls;
  log_.deepest = std::max(log_.deepest, ++log_.depth);
  if (m.interrupt_flag || !m.in_interrupt()) log_.flag_was_clear = false;
  log_.at_us.push_back(running_pc->now());
  port_in(COM1_LSR);
  log_.bytes += static_cast<char>(port_in(COM1_DATA));
  if (log_.try_to_nest) {
    // End the interrupt, open interrupts and let a tick pass, so that the next character comes
    // in meanwhile: on the real machine this routine would be entered again.
    port_out(0x20, 0x20);
    enable_interrupts();
    const uint32_t tick = bda_dword(BDA_TICK_COUNT);
    while (bda_dword(BDA_TICK_COUNT) == tick) port_in(COM1_LSR);
  }
  if (log_.send_eoi && !log_.try_to_nest) port_out(0x20, 0x20);
  --log_.depth;
}

// COM1 live the way a driver sets it up: received-data interrupts, OUT2, IRQ 4 unmasked.
void enable_com1_interrupts(bool own_handler = true) {
  bios_serial(0, 0x83, 0);
  if (own_handler) set_vector(COM1_VECTOR, far_address(test_handler));
  port_out(COM1_IER, 0x01);
  port_out(COM1_MCR, 0x0B);
  port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~0x10));
}

void wait_ticks_here(uint32_t ticks) {
  const uint32_t start = bda_dword(BDA_TICK_COUNT);
  while (bda_dword(BDA_TICK_COUNT) - start < ticks) {
  }
}

class Interrupts : public testing::Test {
 protected:
  void SetUp() override {
    log_ = HandlerLog{};
    running_pc = &pc;
  }
  void TearDown() override { running_pc = nullptr; }
  void run(const std::function<void()>& body) {
    pc.run([&] {
      body();
      return 0;
    });
  }
  sim::SimPc pc;
};

TEST_F(Interrupts, ReceivedCharactersRaiseOneRequestEachAndNeverNest) {
  for (const bool nest : {false, true}) {
    SCOPED_TRACE(nest ? "routine ends the interrupt and opens interrupts" : "plain routine");
    log_ = HandlerLog{};
    log_.try_to_nest = nest;
    run([&] {
      enable_com1_interrupts();
      pc.com(1).receive("12345");
      wait_ticks_here(3);
      EXPECT_TRUE(pc::machine().interrupt_flag);
      EXPECT_EQ(pc::machine().pic.in_service, 0);
    });
    EXPECT_EQ(log_.calls, 5);
    EXPECT_EQ(log_.bytes, "12345");
    EXPECT_EQ(log_.deepest, 1);
    EXPECT_TRUE(log_.flag_was_clear);
    for (size_t i = 1; i < log_.at_us.size(); ++i) {
      EXPECT_GE(log_.at_us[i] - log_.at_us[i - 1], 8333u) << "one character time apart";
    }
  }
}

TEST_F(Interrupts, NoFurtherRequestIsTakenUntilTheEndOfInterrupt) {
  log_.send_eoi = false;
  run([&] {
    enable_com1_interrupts();
    pc.com(1).receive("ab");
    wait_ticks_here(3);
    EXPECT_EQ(log_.calls, 1);
    EXPECT_EQ(pc::machine().pic.in_service, 0x10);
    log_.send_eoi = true;
    port_out(0x20, 0x20);  // the main line ends the interrupt for the routine
    wait_ticks_here(1);
    EXPECT_EQ(log_.calls, 2);
  });
  EXPECT_EQ(log_.bytes, "ab");
}

TEST_F(Interrupts, WithInterruptsOffOnlyDosAndBiosServicesTakeThem) {
  struct Service {
    const char* name;
    std::function<void()> call;
  };
  const Service services[] = {
      {"BIOS shift flags", [] { bios_shift_flags(); }},
      {"DOS get vector", [] { get_vector(0x21); }},
      {"BIOS video mode", [] { bios_video_mode(); }},
  };
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    log_ = HandlerLog{};
    run([&] {
      enable_com1_interrupts();
      disable_interrupts();
      pc.com(1).receive("x");
      while (!(port_in(COM1_LSR) & 0x01)) {  // the character is in, IRQ 4 is raised
      }
      for (int i = 0; i < 5; ++i) {
        port_in(COM1_LSR);
        bda_dword(BDA_TICK_COUNT);
      }
      EXPECT_EQ(log_.calls, 0) << "own port I/O and memory reads with IF clear";
      service.call();
      EXPECT_EQ(log_.calls, 1);
      EXPECT_FALSE(pc::machine().interrupt_flag) << "the service restores the caller's flag";
      enable_interrupts();
    });
  }
}

TEST_F(Interrupts, WithInterruptsOnTheNextBoundaryTakesThem) {
  run([&] {
    enable_com1_interrupts();
    pc.com(1).receive_at(pc.now() + 100000, "y");
    while (log_.calls == 0) port_in(COM1_LSR);
    EXPECT_EQ(log_.bytes, "y");
    disable_interrupts();
    pc.com(1).receive("z");
    while (!(port_in(COM1_LSR) & 0x01)) {
    }
    EXPECT_EQ(log_.calls, 1);
    enable_interrupts();  // what was held back is taken as interrupts open
    EXPECT_EQ(log_.calls, 2);
  });
  EXPECT_EQ(log_.bytes, "yz");
}

TEST_F(Interrupts, AMaskedRequestIsTakenWhenUnmasked) {
  run([&] {
    enable_com1_interrupts();
    port_out(0x21, 0xB8);  // IRQ 4 masked again
    pc.com(1).receive("m");
    while (!(port_in(COM1_LSR) & 0x01)) {
    }
    wait_ticks_here(2);
    EXPECT_EQ(log_.calls, 0);
    port_out(0x21, 0xA8);
    bda_dword(BDA_TICK_COUNT);
    EXPECT_EQ(log_.calls, 1);
  });
}

TEST_F(Interrupts, TheBiosRoutineOfAnUnusedIrqOnlyEndsTheInterrupt) {
  run([&] {
    auto& m = pc::machine();
    EXPECT_EQ(m.vectors[COM1_VECTOR], m.bios_stub(COM1_VECTOR));
    enable_com1_interrupts(false);
    const uint32_t eois = m.pic.eoi_count;
    pc.com(1).receive("s");
    while (!(port_in(COM1_LSR) & 0x01)) {
    }
    bda_dword(BDA_TICK_COUNT);
    EXPECT_EQ(m.pic.eoi_count, eois + 1);
    EXPECT_EQ(m.pic.in_service, 0);
    EXPECT_TRUE(port_in(COM1_LSR) & 0x01) << "the character is still waiting to be read";
  });
  EXPECT_EQ(log_.calls, 0);
}

// The UART's line to the 8259 follows every change, whichever path makes it: the program's own
// port I/O, the BIOS serial services, and time passing at a boundary. IRQ 4 stays masked, so the
// line is seen as it is, with nothing taken.
TEST_F(Interrupts, TheUartsLineFollowsEveryChangeOfItsState) {
  struct Step {
    const char* what;
    std::function<void()> action;
    bool line;
  };
  const Step steps[] = {
      {"BIOS initialisation", [] { bios_serial(0, 0x83, 0); }, false},
      {"OUT2 with no interrupt enabled", [] { port_out(COM1_MCR, 0x0B); }, false},
      {"THRE interrupt enabled with the holding register empty", [] { port_out(COM1_IER, 0x02); },
       true},
      {"reading IIR acknowledges THRE", [] { port_in(COM1_IIR); }, false},
      {"received data interrupt enabled with nothing received", [] { port_out(COM1_IER, 0x01); },
       false},
      {"a character arrives at a boundary",
       [this] {
         pc.com(1).receive("A");
         bda_dword(BDA_TICK_COUNT);
       },
       true},
      {"the character is read", [] { port_in(COM1_DATA); }, false},
      {"line status interrupt only", [] { port_out(COM1_IER, 0x04); }, false},
      {"a character with a parity error arrives as time passes",
       [this] {
         pc.com(1).receive("B", pc::RX_PARITY);
         wait_ticks_here(1);
       },
       true},
      {"the BIOS status read clears the error", [] { bios_serial(3, 0, 0); }, false},
      {"received data interrupt with the character still waiting", [] { port_out(COM1_IER, 0x01); },
       true},
      {"BIOS initialisation turns the interrupts off", [] { bios_serial(0, 0x83, 0); }, false},
  };
  run([&] {
    auto& m = pc::machine();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.action();
      EXPECT_EQ((m.pic.lines & 0x10) != 0, step.line);
      // A rising line latches a request; a lowered one withdraws it.
      EXPECT_EQ((m.pic.requests & 0x10) != 0, step.line);
    }
  });
}

}  // namespace
