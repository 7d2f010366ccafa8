// INT 14h on the modelled 8250: service 0 programs the divisor latch and line control and the
// line sees that format; services 1 and 2 wait on the modem lines within the BIOS timeout; the
// transmitter is paced at the programmed character time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/sim/bus_trace.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint16_t COM1 = 0;
constexpr uint16_t COM1_DATA = 0x3F8;
constexpr uint16_t COM1_LSR = 0x3FD;
constexpr uint16_t TIMEOUT_BIT = 0x8000;  // AH bit 7

pc::Uart8250& com1_uart() {
  return *pc::machine().uarts[0];
}

TEST(BiosSerialInit, ProgramsDivisorAndLineControlAndTheLineSeesTheFormat) {
  struct Case {
    uint8_t parameter;
    uint16_t divisor;
    uint8_t lcr;
    pc::LineFormat format;
  };
  const Case cases[] = {
      {0x83, 96, 0x03, {1200, 8, 'N', 1}},  // start-up's 1200 8N1
      {0xE3, 12, 0x03, {9600, 8, 'N', 1}}, {0x1A, 1047, 0x1A, {110, 7, 'E', 1}},
      {0x47, 384, 0x07, {300, 8, 'N', 2}}, {0xAB, 48, 0x0B, {2400, 8, 'O', 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << std::hex << int(c.parameter));
    sim::SimPc pc;
    uint16_t status = 0;
    pc.run([&] {
      status = bios_serial(0, c.parameter, COM1);
      EXPECT_EQ(com1_uart().divisor(), c.divisor);
      EXPECT_EQ(com1_uart().lcr(), c.lcr) << "DLAB cleared again";
      EXPECT_EQ(com1_uart().ier(), 0);
      return 0;
    });
    EXPECT_EQ(pc.com(1).format(), c.format);
    EXPECT_EQ(status, 0x6030) << "line status (THRE, TEMT) and modem status (CTS, DSR)";
  }
}

// Runs one INT 14h call on COM1 after start-up's initialisation; returns AX and the ticks it took.
struct CallResult {
  uint16_t ax;
  uint32_t ticks;
};
CallResult call_service(sim::SimPc& pc, uint8_t service, uint8_t value, uint8_t timeout = 1) {
  CallResult result{};
  pc.run([&] {
    bios_serial(0, 0x83, COM1);
    pc::machine().bda[BDA_COM_TIMEOUT + COM1] = timeout;
    const uint32_t start = bda_dword(BDA_TICK_COUNT);
    result.ax = bios_serial(service, value, COM1);
    result.ticks = bda_dword(BDA_TICK_COUNT) - start;
    return 0;
  });
  return result;
}

TEST(BiosSerialSend, SendsWithDsrAndCtsUpAndRaisesDtrAndRts) {
  sim::SimPc pc;
  const CallResult sent = call_service(pc, 1, '\r');
  EXPECT_EQ(sent.ax & TIMEOUT_BIT, 0);
  EXPECT_EQ(sent.ax & 0xFF, '\r');
  EXPECT_EQ(pc.com(1).sent_text(), "\r");
  EXPECT_TRUE(pc.com(1).dtr());
  EXPECT_TRUE(pc.com(1).rts());
}

TEST(BiosSerialSend, TimesOutWhenDsrOrCtsIsDown) {
  struct Case {
    const char* what;
    uint8_t lines;
    uint8_t timeout;
  };
  for (const Case c : {Case{"both down", 0, 1}, Case{"CTS down", pc::LINE_DSR, 1},
                       Case{"DSR down", pc::LINE_CTS, 1}, Case{"both down, 3 s", 0, 3}}) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.com(1).status = c.lines;
    const CallResult sent = call_service(pc, 1, 'X', c.timeout);
    EXPECT_NE(sent.ax & TIMEOUT_BIT, 0);
    EXPECT_EQ(pc.com(1).sent_text(), "");
    EXPECT_NEAR(sent.ticks, 18.0 * c.timeout, 1.0);
  }
}

TEST(BiosSerialReceive, ReturnsTheCharacterAndItsErrorsWithOnlyDtrRaised) {
  struct Case {
    uint8_t errors;
    uint16_t ax;
  };
  for (const Case c : {Case{0, 'Q'}, Case{pc::RX_FRAMING, 0x0800 | 'Q'},
                       Case{pc::RX_PARITY | pc::RX_OVERRUN, 0x0600 | 'Q'}}) {
    SCOPED_TRACE(c.errors);
    sim::SimPc pc;
    pc.com(1).receive_at(500000, "Q", c.errors);
    const CallResult got = call_service(pc, 2, 255);
    EXPECT_EQ(got.ax, c.ax);
    EXPECT_NEAR(got.ticks, 9.0, 1.0) << "waited for the character, half a second";
    EXPECT_TRUE(pc.com(1).dtr());
    EXPECT_FALSE(pc.com(1).rts());
  }
}

TEST(BiosSerialReceive, TimesOutWithoutDsrOrWithoutACharacter) {
  for (const uint8_t lines : {uint8_t{0}, uint8_t{pc::LINE_DSR | pc::LINE_CTS}}) {
    SCOPED_TRACE(int(lines));
    sim::SimPc pc;
    pc.com(1).status = lines;
    pc.com(1).receive_at(5000000, "late");
    const CallResult got = call_service(pc, 2, 255);
    EXPECT_NE(got.ax & TIMEOUT_BIT, 0);
    EXPECT_NEAR(got.ticks, 18.0, 1.0);
  }
}

TEST(BiosSerial, APortWithoutAUartDoesNothing) {
  sim::SimPc pc;
  pc.remove_com(2);
  pc.run([&] {
    EXPECT_EQ(bios_serial(1, 'A', 1), 0x0141) << "AX comes back as it went in";
    return 0;
  });
}

TEST(Uart8250Transmitter, PacesCharactersAtTheProgrammedCharacterTime) {
  struct Case {
    uint8_t parameter;
    uint64_t character_us;  // start bit, data, parity, stop bits at the baud rate, rounded up
  };
  for (const Case c : {Case{0x83, 8334}, Case{0xE3, 1042}, Case{0x47, 36667}, Case{0x1A, 90886}}) {
    SCOPED_TRACE(testing::Message() << "parameter " << std::hex << int(c.parameter));
    sim::SimPc pc;
    pc.run([&] {
      bios_serial(0, c.parameter, COM1);
      for (char ch : std::string("HELLO")) {
        while (!(port_in(COM1_LSR) & 0x20)) {
        }
        port_out(COM1_DATA, static_cast<uint8_t>(ch));
      }
      return 0;
    });
    const auto& sent = pc.com(1).sent();
    ASSERT_EQ(pc.com(1).sent_text(), "HELLO");
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].us - sent[i - 1].us, c.character_us);
    }
  }
}

// As on the 8250: THRE sets as soon as the holding register has moved into the shift register, so
// the next character is taken while one goes out; TEMT only when the line is quiet.
TEST(Uart8250Transmitter, ThreSetsWhenTheHoldingRegisterMovesOnTemtWhenAllHasGone) {
  sim::SimPc pc;
  std::vector<std::string> trace;
  uint64_t started = 0;
  uint64_t thre_again = 0;
  uint64_t temt = 0;
  pc.run([&] {
    bios_serial(0, 0x83, COM1);
    sim::start_bus_trace();
    port_in(COM1_LSR);
    started = pc.now();
    port_out(COM1_DATA, 'A');  // into the shift register at once
    port_in(COM1_LSR);
    port_out(COM1_DATA, 'B');  // waits in the holding register
    while (!(port_in(COM1_LSR) & 0x20)) {
    }
    thre_again = pc.now();
    while (!(port_in(COM1_LSR) & 0x40)) {
    }
    temt = pc.now();
    trace = sim::take_bus_trace();
    return 0;
  });
  trace.erase(std::unique(trace.begin(), trace.end()), trace.end());  // the polls, once each
  const std::vector<std::string> expected = {"in 3FD = 60", "out 3F8 41",  "in 3FD = 20",
                                             "out 3F8 42",  "in 3FD = 00", "in 3FD = 20",
                                             "in 3FD = 60"};
  EXPECT_EQ(trace, expected);
  constexpr uint64_t CHARACTER_US = 8334;
  const auto& sent = pc.com(1).sent();
  ASSERT_EQ(pc.com(1).sent_text(), "AB");
  EXPECT_EQ(sent[0].us, started);
  EXPECT_EQ(sent[1].us, started + CHARACTER_US) << "B follows A's stop bit at once";
  EXPECT_EQ(thre_again, started + CHARACTER_US) << "THRE as B moved into the shift register";
  EXPECT_EQ(temt, started + 2 * CHARACTER_US) << "TEMT once B has gone";
}

TEST(Uart8250Transmitter, ACharacterWrittenAfterAScreenUpdateStartsAfterIt) {
  sim::SimPc pc;
  pc.present_cost_us = 5000;  // a slow terminal
  pc.run([&] {
    bios_serial(0, 0x83, COM1);
    pc.spend(60000);           // long enough without waiting for the screen to be shown again
    port_out(COM1_DATA, 'A');  // whose boundary shows it first
    port_out(COM1_DATA, 'B');
    while (!(port_in(COM1_LSR) & 0x40)) {
    }
    return 0;
  });
  const auto& sent = pc.com(1).sent();
  ASSERT_EQ(pc.com(1).sent_text(), "AB");
  EXPECT_EQ(sent[1].us - sent[0].us, 8334u) << "A was stamped before the screen update";
}

TEST(Uart8250Transmitter, AWriteOverAFullHoldingRegisterIsLost) {
  sim::SimPc pc;
  pc.run([&] {
    bios_serial(0, 0x83, COM1);
    for (char ch : std::string("ABC")) port_out(COM1_DATA, static_cast<uint8_t>(ch));
    while (!(port_in(COM1_LSR) & 0x40)) {  // until the transmitter is empty
    }
    return 0;
  });
  EXPECT_EQ(pc.com(1).sent_text(), "AC") << "B sat in the holding register and was overwritten";
  ASSERT_EQ(pc.com(1).sent().size(), 2u);
  EXPECT_EQ(pc.com(1).sent()[1].us - pc.com(1).sent()[0].us, 8334u);
}

// A line that cannot take a character yet (its device is held elsewhere) keeps the transmitter
// busy: THRE stays clear, nothing is lost, and the character leaves the moment the line is free,
// the next one a character time after it.
TEST(Uart8250Transmitter, ACharacterTheLineCannotTakeYetWaitsWithThreClear) {
  sim::SimPc pc;
  constexpr uint64_t HELD_US = 3000000;
  uint8_t status_while_held = 0;
  uint64_t thre_again = 0;
  uint64_t free_from = 0;
  pc.run([&] {
    bios_serial(0, 0x83, COM1);
    free_from = pc.now() + HELD_US;
    pc.com(1).free_from_us = free_from;
    port_out(COM1_DATA, 'A');
    status_while_held = static_cast<uint8_t>(port_in(COM1_LSR) & 0x60);
    while (!(port_in(COM1_LSR) & 0x20)) {
    }
    thre_again = pc.now();
    port_out(COM1_DATA, 'B');
    while (!(port_in(COM1_LSR) & 0x40)) {
    }
    return 0;
  });
  EXPECT_EQ(status_while_held, 0) << "neither THRE nor TEMT while the line cannot take it";
  ASSERT_EQ(pc.com(1).sent_text(), "AB");
  EXPECT_EQ(pc.com(1).sent()[0].us, free_from);
  EXPECT_EQ(thre_again, free_from);
  EXPECT_EQ(pc.com(1).sent()[1].us, free_from + 8334u);
}

}  // namespace
