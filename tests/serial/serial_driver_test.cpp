// The UART driver on the simulated PC: which port it picks, the exact order of its installing and
// removing steps, what it leaves behind, and how the receive handler fills the ring.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "serial/serial.h"
#include "tests/sim/bus_trace.h"
#include "tests/sim/sim_pc.h"

namespace {

using sim::describe;

// The driver takes zero-based port numbers while pc.com() counts from 1, so COM2 is index 1 here
// and pc.com(2) on the line side.
constexpr int16_t COM1 = 0;
constexpr int16_t COM2 = 1;

// The port's UART model, for looking at its registers without side effects.
pc::Uart8250& uart_of(int16_t com_index) {
  // The entry is dereferenced unchecked, so this needs a running machine and the index of a fitted
  // port.
  return *pc::machine().uarts[com_index];
}

// Start-up's use of the BIOS serial service before the driver is installed: 1200 8N1, a carriage
// return sent, one character asked for.
void bios_port_setup(int16_t com_index) {
  // 83h packs the line settings: 100 for 1200 baud, 00 for no parity, 0 for one stop bit, 11 for
  // eight data bits. The low five bits reappear as 03h in the line control register.
  bios_serial(0, 0x83, static_cast<uint16_t>(com_index));
  // This carriage return stays in the line's record of sent bytes, so a test that looks at sent
  // bytes must count from where it starts.
  bios_serial(1, '\r', static_cast<uint16_t>(com_index));
  bios_serial(2, 255, static_cast<uint16_t>(com_index));
}

// Runs `body` on the machine as start-up leaves it just before installing the driver.
void run_located(sim::SimPc& pc, int16_t com_index, const std::function<void()>& body) {
  // The order matters: the reset clears the driver, the BIOS sets up the UART, and locating stores
  // the port address that installing and removing use. An ASSERT in a body leaves just that body;
  // the run still ends with 0.
  pc.run([&] {
    serial_reset();
    bios_port_setup(com_index);
    uint16_t found = 0;
    EXPECT_TRUE(serial_locate_port(com_index, &found));
    body();
    return 0;
  });
}

// Waits on the BIOS tick count, as the program's own busy waits do.
void wait_for_ticks(uint32_t ticks) {
  // The difference is unsigned, so a count that falls back below the start ends the wait instead
  // of hanging it: start 1000 and count 0 give 4294966296.
  const uint32_t start = bda_dword(BDA_TICK_COUNT);
  while (bda_dword(BDA_TICK_COUNT) - start < ticks) {
  }
}

// Waits until the line has delivered everything queued on it, and a little longer.
void wait_until_delivered(const sim::SimLine& line) {
  while (line.pending_receive() > 0) bda_dword(BDA_TICK_COUNT);
  // The last character leaves the line's queue before the handler has stored it; the two extra
  // ticks cover that gap.
  wait_for_ticks(2);
}

// Reading empties the ring, so a second call gives only what arrived in between. The loop ends on
// the -1 of an empty ring; a byte of 255 comes back as 255 and does not end it.
std::string ring_contents() {
  std::string text;
  for (int16_t c = ring_get(&serial_driver.rx_ring); c >= 0; c = ring_get(&serial_driver.rx_ring)) {
    text += static_cast<char>(c);
  }
  return text;
}

TEST(SerialLocatePort, RecognisesOnly3F8And2F8FromTheBiosTable) {
  struct Case {
    const char* what;
    int16_t com_index;
    bool com3_and_com4;
    bool without_com2;
    bool recognised;
    uint16_t address;
    int16_t port_select;
  };
  // COM3 and COM4 show that the address is reported even when the port is refused. Port select 0
  // stands for COM1 as well as for a refused port, so the return value has to tell the two apart.
  const Case cases[] = {
      {"COM1 at 3F8h", 0, false, false, true, 0x3F8, 0},
      {"COM2 at 2F8h", 1, false, false, true, 0x2F8, 1},
      {"COM3 at 3E8h", 2, true, false, false, 0x3E8, 0},
      {"COM4 at 2E8h", 3, true, false, false, 0x2E8, 0},
      {"COM2 missing: base word 0", 1, false, true, false, 0, 0},
      {"index -1 (a blank port text)", -1, false, false, false, 0, 0},
      {"index 4: no table entry", 4, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    if (c.com3_and_com4) {
      pc.add_com(3);
      pc.add_com(4);
    }
    if (c.without_com2) pc.remove_com(2);
    pc.run([&] {
      serial_reset();
      // Starting from FFFFh shows that the address is written even on failure: the rows expecting
      // 0 would fail if it were left alone.
      uint16_t found = 0xFFFF;
      EXPECT_EQ(serial_locate_port(c.com_index, &found), c.recognised);
      EXPECT_EQ(found, c.address);
      EXPECT_EQ(serial_driver.com_index, c.com_index);
      EXPECT_EQ(serial_driver.uart_base, c.address);
      EXPECT_EQ(serial_driver.port_select, c.port_select);
      return 0;
    });
  }
}

TEST(SerialInstall, HooksIrqPlusEightAndUnmasksOnlyThatIrq) {
  struct Case {
    int16_t com_index;
    int irq;
    uint8_t vector;
  };
  // The hardware vectors for IRQ 0 to 7 start at 8, so IRQ 4 gives 0Ch and IRQ 3 gives 0Bh.
  for (const Case c : {Case{COM1, 4, 0x0C}, Case{COM2, 3, 0x0B}}) {
    SCOPED_TRACE("COM" + std::to_string(c.com_index + 1));
    sim::SimPc pc;
    run_located(pc, c.com_index, [&] {
      auto& m = pc::machine();
      // This is a copy of the whole table, so the comparison after installing also catches a
      // change to a vector the driver has no business with.
      const auto vectors_before = m.vectors;
      const uint8_t mask_before = m.pic.mask;
      serial_install();
      auto expected_vectors = vectors_before;
      expected_vectors[c.vector] = far_address(serial_rx_handler);
      EXPECT_EQ(m.vectors, expected_vectors);
      EXPECT_EQ(serial_driver.saved_rx_vector, vectors_before[c.vector]);
      // A set mask bit blocks its IRQ. With B8h before, COM2 clears bit 3 and gives B0h, COM1
      // clears bit 4 and gives A8h.
      EXPECT_EQ(m.pic.mask, mask_before & ~(1u << c.irq));
      EXPECT_EQ(uart_of(c.com_index).ier(), 0x01);
      // On a PC the UART's interrupt reaches the controller only while OUT2 (08h) is set, so
      // enabling it in the UART alone would deliver nothing.
      EXPECT_EQ(uart_of(c.com_index).mcr(), 0x01 | 0x08) << "OUT2 set, DTR kept";
      EXPECT_TRUE(m.interrupt_flag);
      serial_remove();
    });
  }
}

TEST(SerialInstall, StepsComeInTheirOrder) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    // Both addresses are turned into text before recording starts, so that the expected lines can
    // be built without adding to the trace.
    const std::string stub = describe(pc::machine().bios_stub(0x0B));
    const std::string handler = describe(far_address(serial_rx_handler));
    sim::start_bus_trace();
    serial_install();
    // For COM2, 2F8h is data, 2F9h interrupt enable, 2FCh modem control and 2FDh line status; 21h
    // is the interrupt controller's mask, and 20h written to port 20h ends an interrupt. The
    // vector is hooked before IRQ 3 is unmasked, so no interrupt from the port can arrive while
    // the old routine is still in place.
    const std::vector<std::string> install = {
        // serial_remove: mask, OUT2 off, interrupts off, mask again; nothing saved yet
        "in 21 = B8", "out 21 B8", "in 2FC = 01", "out 2FC 01", "out 2F9 00", "in 21 = B8",
        "out 21 B8",
        // quiet the controller and the UART
        "cli", "out 20 20", "in 2FD = 60", "in 2F8 = 00",
        // hook, unmask, enable received-data interrupts, OUT2 on
        "get 0B = " + stub, "set 0B " + handler, "in 21 = B8", "out 21 B0", "out 2F9 01",
        "in 2FC = 01", "out 2FC 09", "sti"};
    EXPECT_EQ(sim::take_bus_trace(), install);

    sim::start_bus_trace();
    serial_remove();
    // The old vector goes back last, when the IRQ is already masked and the UART quiet. There is
    // no "get" step: the address comes from what installing saved.
    const std::vector<std::string> remove = {"in 21 = B0", "out 21 B8",     "in 2FC = 09",
                                             "out 2FC 01", "out 2F9 00",    "in 21 = B8",
                                             "out 21 B8",  "set 0B " + stub};
    EXPECT_EQ(sim::take_bus_trace(), remove);
  });
}

TEST(SerialInstall, InstallThenRemoveLeavesVectorsMaskAndUartAsTheyWere) {
  for (const int16_t com : {COM1, COM2}) {
    SCOPED_TRACE("COM" + std::to_string(com + 1));
    sim::SimPc pc;
    run_located(pc, com, [&] {
      auto& m = pc::machine();
      const auto vectors = m.vectors;
      const uint8_t mask = m.pic.mask;
      // Removal writes a fixed 0 to interrupt enable, so this value comes back because the BIOS
      // setup leaves it at 0.
      const uint8_t ier = uart_of(com).ier();
      const uint8_t mcr = uart_of(com).mcr();
      serial_install();
      serial_remove();
      EXPECT_EQ(m.vectors, vectors);
      EXPECT_EQ(m.pic.mask, mask);
      EXPECT_EQ(uart_of(com).ier(), ier);
      EXPECT_EQ(uart_of(com).mcr(), mcr);
    });
  }
}

TEST(SerialRemove, BeforeAnyInstallQuietsTheUartButLeavesTheVector) {
  sim::SimPc pc;
  run_located(pc, COM1, [&] {
    auto& m = pc::machine();
    // Someone else left the port live: interrupts on, OUT2 on, IRQ 4 unmasked.
    port_out(0x3F9, 0x01);
    // 0Bh is DTR (01h), RTS (02h) and OUT2 (08h); taking OUT2 away leaves the 03h expected below.
    port_out(0x3FC, 0x0B);
    // A8h is B8h with bit 4 clear, which lets IRQ 4 through; removal has to set that bit again.
    port_out(0x21, 0xA8);
    const auto vectors = m.vectors;
    sim::start_bus_trace();
    serial_remove();
    const std::vector<std::string> trace = sim::take_bus_trace();
    EXPECT_EQ(m.vectors, vectors);
    // Comparing the tables would miss a write of the same value, so the trace is also searched for
    // the "set " that starts every vector write.
    for (const std::string& step : trace) EXPECT_NE(step.substr(0, 4), "set ") << step;
    EXPECT_EQ(m.pic.mask, 0xB8);
    EXPECT_EQ(uart_of(COM1).ier(), 0x00);
    EXPECT_EQ(uart_of(COM1).mcr(), 0x03) << "only OUT2 cleared";
  });
}

TEST(SerialRemove, ASecondRemovalPutsTheSavedRoutineBackAgain) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    auto& m = pc::machine();
    const FarPointer original = m.vectors[0x0B];
    serial_install();
    serial_remove();
    // Another program hooks the vector after us; our second removal takes it back.
    set_vector(0x0B, FarPointer{0x2000, 0x0040});
    // Removing does not forget the saved address, so a second call writes it again whatever the
    // vector holds by then.
    serial_remove();
    EXPECT_EQ(m.vectors[0x0B], original);
    EXPECT_EQ(serial_driver.saved_rx_vector, original);
  });
}

TEST(SerialRemove, AnUnrecognisedPortIsNeverTouched) {
  // Index -1 has no address at all, while index 2 finds COM3 at 3E8h: a nonzero base is not enough
  // for the driver to touch the port.
  for (const int16_t com_index : {int16_t{-1}, int16_t{2}}) {
    SCOPED_TRACE(com_index);
    sim::SimPc pc;
    pc.add_com(3);
    pc.run([&] {
      serial_reset();
      uint16_t found = 0;
      EXPECT_FALSE(serial_locate_port(com_index, &found));
      auto& m = pc::machine();
      const auto vectors = m.vectors;
      sim::start_bus_trace();
      serial_remove();
      serial_install();
      serial_remove();
      // Not even a "cli" may appear, so both calls have to return before their first step.
      EXPECT_EQ(sim::take_bus_trace(), std::vector<std::string>{});
      EXPECT_EQ(m.vectors, vectors);
      return 0;
    });
  }
}

TEST(SerialRxHandler, TakesOneCharacterAndEndsTheInterruptWithInterruptsOff) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    auto& m = pc::machine();
    serial_install();
    // Installing has already sent one end of interrupt, so the count is compared with this
    // starting value and not with zero.
    const uint32_t eois = m.pic.eoi_count;
    sim::start_bus_trace();
    pc.com(2).receive("A");
    wait_until_delivered(pc.com(2));
    // Line status 61h is an idle transmitter (60h) plus data ready (01h), and 41h is 'A'.
    // Interrupts go off before the end of interrupt is sent, so a waiting character cannot nest a
    // second handler inside this one.
    const std::vector<std::string> handler = {"in 2FD = 61", "in 2F8 = 41", "cli", "out 20 20"};
    EXPECT_EQ(sim::take_bus_trace(), handler);
    EXPECT_EQ(m.pic.eoi_count, eois + 1);
    EXPECT_EQ(m.pic.in_service, 0);
    EXPECT_TRUE(m.interrupt_flag) << "the interrupt return restores the main line's flag";
    // The ring is read after the trace is taken, because ring_get disables and enables interrupts
    // and would add its own lines.
    EXPECT_EQ(ring_contents(), "A");
    serial_remove();
  });
}

TEST(SerialRxHandler, CharactersWithLineErrorsAreCountedAndDropped) {
  sim::SimPc pc;
  run_located(pc, COM1, [&] {
    serial_install();
    auto& line = pc.com(1);
    line.receive("a");
    line.receive("F", pc::RX_FRAMING);
    line.receive("P", pc::RX_PARITY);
    line.receive("b");
    line.receive("O", pc::RX_OVERRUN);
    line.receive("B", pc::RX_BREAK);
    line.receive("c");
    wait_until_delivered(line);
    // The good characters keep their order, and the one marked with an overrun is dropped like the
    // others.
    EXPECT_EQ(ring_contents(), "abc");
    EXPECT_EQ(serial_driver.rx_error_count, 4);
    EXPECT_EQ(serial_driver.rx_overflow_count, 0);
    serial_remove();
  });
}

TEST(SerialRxHandler, RingHolds9999AndCountsEveryCharacterAfter) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    serial_install();
    std::string sent;
    // The text runs through 90 printable characters from '!' to 'z', so one lost or doubled
    // character would shift everything after it and show in the comparison.
    for (int i = 0; i < 10003; ++i) sent += static_cast<char>('!' + i % 90);
    pc.com(2).receive(sent);
    wait_until_delivered(pc.com(2));
    // 10003 sent less the 9999 that fit leaves 4. The late characters are the ones dropped; what
    // was already in the ring is not overwritten.
    EXPECT_EQ(serial_driver.rx_overflow_count, 4);
    EXPECT_EQ(serial_driver.rx_error_count, 0);
    EXPECT_EQ(ring_contents(), sent.substr(0, 9999));
    // Read empty, the ring takes characters again.
    pc.com(2).receive("xyz");
    wait_until_delivered(pc.com(2));
    EXPECT_EQ(ring_contents(), "xyz");
    // Emptying the ring makes room but does not clear the count.
    EXPECT_EQ(serial_driver.rx_overflow_count, 4);
    serial_remove();
  });
}

TEST(SerialInstall, ResetsCountersAndRingEachTime) {
  sim::SimPc pc;
  run_located(pc, COM1, [&] {
    serial_install();
    pc.com(1).receive("q");
    pc.com(1).receive("e", pc::RX_FRAMING);
    wait_until_delivered(pc.com(1));
    // An ASSERT, because the zero expected below would prove nothing if the error had not been
    // counted first.
    ASSERT_EQ(serial_driver.rx_error_count, 1);
    // There is no removal in between, and 'q' is still unread. Installing begins with the removal
    // steps, which put the original vector back before it is read and saved again.
    serial_install();
    EXPECT_EQ(serial_driver.rx_error_count, 0);
    EXPECT_EQ(ring_has_data(&serial_driver.rx_ring), 0);
    serial_remove();
    EXPECT_EQ(pc::machine().vectors[0x0C], pc::machine().bios_stub(0x0C))
        << "a second install saves the original routine, not the handler";
  });
}

TEST(SerialReset, PutsTheDriverBackToItsInitialValues) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    serial_install();
    serial_remove();
    // Removal has to come before the reset, which wipes the saved vector and the port address that
    // removal works from.
    serial_reset();
    EXPECT_EQ(serial_driver.com_index, 0);
    EXPECT_EQ(serial_driver.uart_base, 0);
    EXPECT_EQ(serial_driver.port_select, 0);
    EXPECT_TRUE(serial_driver.saved_rx_vector.is_null());
    EXPECT_EQ(serial_driver.rx_ring.start, nullptr);
    EXPECT_EQ(serial_driver.rx_error_count, 0);
    EXPECT_EQ(serial_driver.rx_overflow_count, 0);
  });
}

TEST(SerialSendByte, WaitsForTheTransmitterAndTouchesOnlyLineStatusAndData) {
  sim::SimPc pc;
  run_located(pc, COM2, [&] {
    serial_install();
    auto& uart = uart_of(COM2);
    const uint8_t lcr = uart.lcr();
    const uint8_t mcr = uart.mcr();
    // The carriage return from the BIOS setup is already in the record, so the five bytes are
    // counted from here.
    const size_t sent_before = pc.com(2).sent().size();
    sim::start_bus_trace();
    for (char c : std::string("ATDT5")) serial_send_byte(static_cast<uint8_t>(c));
    const std::vector<std::string> trace = sim::take_bus_trace();
    while (!(uart.lsr() & 0x40)) port_in(0x2FD);  // the last one leaves the holding register
    EXPECT_EQ(uart.lcr(), lcr);
    EXPECT_EQ(uart.mcr(), mcr);
    for (const std::string& step : trace) {
      // Looking at the status any number of times is allowed, since the waiting time decides it;
      // any other port or an interrupt switch fails.
      EXPECT_TRUE(step.starts_with("in 2FD = ") || step.starts_with("out 2F8 ")) << step;
    }
    const auto& sent = pc.com(2).sent();
    // An ASSERT, because the loop below indexes by this size.
    ASSERT_EQ(sent.size(), sent_before + 5);
    EXPECT_EQ(pc.com(2).sent_text().substr(sent_before), "ATDT5");
    // The first gap measured lies between 'A' and 'T'; the one before 'A' depends on how long the
    // setup took.
    for (size_t i = sent_before + 1; i < sent.size(); ++i) {
      // A gap of exactly one character time shows both that no byte was sent too early and that
      // the line never stood idle between two bytes.
      EXPECT_EQ(sent[i].us - sent[i - 1].us, uart.character_time_us()) << "byte " << i;
    }
    serial_remove();
  });
}

TEST(SerialLineOperations, DataReadyBreakAndDataSetReady) {
  sim::SimPc pc;
  run_located(pc, COM1, [&] {
    auto& line = pc.com(1);
    EXPECT_FALSE(serial_data_ready());
    line.receive("z");
    // The driver is located but not installed, so no handler takes the character and it stays in
    // the UART until it is read by hand.
    while (!serial_data_ready()) {
    }
    EXPECT_EQ(port_in(0x3F8), 'z');
    EXPECT_FALSE(serial_data_ready());

    EXPECT_EQ(uart_of(COM1).lcr(), 0x03);
    serial_break_on();
    // Break is bit 40h of line control: 03h becomes 43h, with the eight-data-bit setting kept.
    EXPECT_EQ(uart_of(COM1).lcr(), 0x43);
    serial_break_off();
    EXPECT_EQ(uart_of(COM1).lcr(), 0x03);

    EXPECT_TRUE(serial_data_set_ready());
    // The status is replaced as a whole, so DSR drops while CTS stays up.
    line.status = pc::LINE_CTS;
    EXPECT_FALSE(serial_data_set_ready());
  });
}

TEST(SerialMemoryAccess, PeekPokeAndOverlappingCopies) {
  std::array<uint8_t, 8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  poke_byte(&bytes[2], 0xAA);
  EXPECT_EQ(peek_byte(&bytes[2]), 0xAA);
  // The target lies one byte above the source, so a plain ascending copy would spread the first 1
  // over all five places.
  copy_bytes(&bytes[1], &bytes[0], 4);  // forwards over itself
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{1, 1, 2, 0xAA, 4, 6, 7, 8}));
  // Five bytes from index 3 (AAh, 4, 6, 7, 8) move to the front; the last three places lie outside
  // the target and keep 6, 7, 8.
  copy_bytes(&bytes[0], &bytes[3], 5);  // backwards over itself
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0xAA, 4, 6, 7, 8, 6, 7, 8}));
}

}  // namespace
