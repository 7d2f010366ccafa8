/*
 * Runs the whole program on a simulated PC and checks how it starts and ends: where the modem port
 * comes from, when a port is refused, what reaches the line, how the screen is set up, and what
 * Ctrl-Break leaves behind. Each test queues keys and checkpoints before the run; they are taken
 * in order as the program waits for keys, so a checkpoint sees the screen and files as they stand
 * between two keys. Snapshots of the interrupt and UART state, taken inside the run on both sides
 * of the program, are compared to show that the serial driver leaves no trace. The simulated PC
 * keeps its files and sent bytes from run to run, so some tests start the program repeatedly on
 * one machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/main_sequence.h"
#include "app/startup_steps.h"
#include "editor/editor.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/run.h"
#include "serial/serial.h"
#include "tests/sim/golden.h"
#include "tests/sim/sim_pc.h"
#include "tests/sim/stepped_faults.h"
#include "window/window.h"

namespace {

// What the serial driver may change: the IRQ vectors, the PIC mask, and the UARTs' interrupt
// enable and OUT2.
struct DriverView {
  // IRQ3 and IRQ4 are the usual lines of COM2 and COM1, reached through vectors 0x0B and 0x0C.
  FarPointer vector_irq3, vector_irq4;
  uint8_t pic_mask = 0;
  uint8_t ier[2] = {};
  uint8_t out2[2] = {};
  bool operator==(const DriverView&) const = default;
};

DriverView look_at_driver() {
  auto& m = pc::machine();
  DriverView view;
  view.vector_irq3 = m.vectors[0x0B];
  view.vector_irq4 = m.vectors[0x0C];
  view.pic_mask = m.pic.mask;
  for (int com = 0; com < 2; ++com) {
    // A removed port has no UART; its fields stay 0 in both snapshots, so they still compare
    // equal.
    if (!m.uarts[com]) continue;
    view.ier[com] = m.uarts[com]->ier();
    // Only the OUT2 bit is kept, so a change to another modem control line, such as DTR, does not
    // count as a difference.
    view.out2[com] = m.uarts[com]->mcr() & pc::Uart8250::MCR_OUT2;
  }
  return view;
}

struct MainRun {
  int code = -1;
  DriverView before, after;
};

// Runs the program, looking at the driver's traces before it starts and after it ends, however
// it ends.
MainRun run_main(sim::SimPc& pc) {
  MainRun run;
  run.code = pc.run([&] {
    run.before = look_at_driver();
    try {
      const int code = pagedial_main();
      run.after = look_at_driver();
      return code;
    } catch (const pc::ProgramExit&) {
      // An early exit arrives as an exception. The snapshot is taken on its way out, and the
      // rethrow lets pc.run turn it into the exit code.
      run.after = look_at_driver();
      throw;
    }
  });
  return run;
}

TEST(Startup, FirstRunAsksForThePortAndStoresIt) {
  sim::SimPc pc;
  std::string prompt_screen;
  int cursor_row = -1, cursor_column = -1;
  pc.checkpoint([&] {
    prompt_screen = sim::screen_with_attributes(pc);
    cursor_row = pc.cursor_row();
    cursor_column = pc.cursor_column();
  });
  pc.type(sim::ch('1'), sim::ENTER, sim::ESC);  // Esc leaves the phone list
  const MainRun first = run_main(pc);
  EXPECT_TRUE(sim::matches_golden("startup_port_prompt", prompt_screen));
  EXPECT_EQ(cursor_row, 11);  // on the field
  EXPECT_EQ(cursor_column, 50);
  EXPECT_EQ(first.code, EXIT_OK);
  EXPECT_EQ(pc.files.read("modem.dat"), "1\r\n");
  EXPECT_EQ(pc.com(1).sent_text(), "\r");
  EXPECT_EQ(pc.com(2).sent_text(), "");

  // The next start takes the port from modem.dat: a prompt would take the Esc meant for the
  // phone list and stall with no keys left.
  pc.type(sim::ESC);
  // The same machine is used again, so the sent text holds one carriage return from each run.
  const MainRun second = run_main(pc);
  EXPECT_EQ(second.code, EXIT_OK);
  EXPECT_EQ(pc.com(1).sent_text(), "\r\r");
}

TEST(Startup, PromptOutcomes) {
  using namespace sim;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    bool stored;
    std::string modem_dat;
    int code;
    std::string console;
  };
  const Case cases[] = {
      {"Esc stores nothing and uses COM2", {ESC}, false, "", EXIT_OK, ""},
      {"Enter keeps COM2 and stores it", {ENTER}, true, "2\r\n", EXIT_OK, ""},
      {"a letter is stored upper-case and refused",
       {ch('b'), ENTER},
       true,
       "B\r\n",
       EXIT_UNRECOGNISED_UART,
       "unrecognizable RS232 address - 0\n"},
      {"a blank is not stored and refused",
       {ch(' '), ENTER},
       false,
       "",
       EXIT_UNRECOGNISED_UART,
       "unrecognizable RS232 address - 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    for (const Key& key : c.keys) pc.type(key);
    // A refused port ends the program before the phone list, so no Esc is queued for those cases.
    if (c.code == EXIT_OK) pc.type(ESC);  // leaves the phone list
    const MainRun run = run_main(pc);
    EXPECT_EQ(run.code, c.code);
    // Reading a missing file also gives an empty string, so the file's existence is checked
    // separately.
    EXPECT_EQ(pc.files.exists("modem.dat"), c.stored);
    EXPECT_EQ(pc.files.read("modem.dat"), c.modem_dat);
    EXPECT_EQ(pc.console, c.console);
    EXPECT_EQ(run.after, run.before);
    if (c.code == EXIT_OK) {
      EXPECT_EQ(pc.com(2).sent_text(), "\r");
    }
  }
}

TEST(Startup, StoredLetterIsRefusedOnEveryRun) {
  sim::SimPc pc;
  pc.type(sim::ch('x'), sim::ENTER);
  EXPECT_EQ(run_main(pc).code, EXIT_UNRECOGNISED_UART);
  // No keys are queued for the second and third runs: the refusal must come from the stored X,
  // since a prompt would stall.
  EXPECT_EQ(run_main(pc).code, EXIT_UNRECOGNISED_UART);
  EXPECT_EQ(run_main(pc).code, EXIT_UNRECOGNISED_UART);
  EXPECT_EQ(pc.files.read("modem.dat"), "X\r\n");
  EXPECT_EQ(pc.keys_left(), 0u);
}

TEST(Startup, UnrecognisedPortsEndWithTheMessageAndCodeTen) {
  struct Case {
    const char* what;
    std::string modem_dat;
    int add_com, remove_com;  // 0: none
    std::string address;
  };
  // The odd bytes are given with their length, 3, because a plain literal would end at the zero
  // byte in the middle. COM3 and COM4 are refused although their UARTs are present, and the
  // message then shows their address in hex; for the other cases it shows 0.
  const Case cases[] = {
      {"COM3", "3\r\n", 3, 0, "3e8"},
      {"COM4", "4\r\n", 4, 0, "2e8"},
      {"COM1 absent", "1\r\n", 0, 1, "0"},
      {"empty modem.dat", "", 0, 0, "0"},
      {"port 5 has no BIOS entry", "5\r\n", 0, 0, "0"},
      {"port 0", "0\r\n", 0, 0, "0"},
      {"odd bytes", std::string("\xff\x00\x1a", 3), 0, 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("modem.dat", c.modem_dat);
    if (c.add_com) pc.add_com(c.add_com);
    if (c.remove_com) pc.remove_com(c.remove_com);
    const MainRun run = run_main(pc);
    EXPECT_EQ(run.code, EXIT_UNRECOGNISED_UART);
    EXPECT_EQ(pc.console, "unrecognizable RS232 address - " + c.address + "\n");
    EXPECT_EQ(run.after, run.before);  // nothing was installed
    EXPECT_EQ(pc.files.read("modem.dat"), c.modem_dat);
  }
}

TEST(Startup, NormalRunSetsTheLineLeavesTheDriverAsFoundAndClearsTheScreen) {
  sim::SimPc pc;
  pc.files.write("modem.dat", "2\r\n");
  pc.type(sim::ESC);  // leaves the phone list
  const MainRun run = run_main(pc);
  EXPECT_EQ(run.code, EXIT_OK);
  EXPECT_EQ(pc.com(2).sent_text(), "\r");
  EXPECT_EQ(pc.com(2).format(), (pc::LineFormat{1200, 8, 'N', 1}));
  EXPECT_EQ(run.after, run.before);
  EXPECT_EQ(serial_driver.uart_base, 0x2F8);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 cells twice over.
      ASSERT_EQ(pc.character(r, c), ' ') << r << "," << c;
      ASSERT_EQ(pc.attribute(r, c), 0x0F) << r << "," << c;
    }
  }
  EXPECT_EQ(pc.console, "");
}

// Between the carriage return to the modem and the phone list's first key wait come the BIOS
// receive call, which waits its one-second timeout for a reply that does not come, and the
// 18-tick settle wait.
TEST(Startup, TheModemGetsTheReceiveTimeoutAndTheSettleWaitAfterItsCarriageReturn) {
  struct Case {
    const char* what;
    const char* reply;
    int64_t ticks;
  };
  const Case cases[] = {
      {"no reply: the receive call times out", "", 36},
      {"a reply at once ends the receive call", "0", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("modem.dat", "2\r\n");
    // The reply is queued before the run, so the receive call finds it and only the 18 settle
    // ticks remain; without it the timeout adds about 18 more, giving 36.
    pc.com(2).receive(c.reply);
    uint32_t first_key_wait = 0;
    pc.checkpoint([&] { first_key_wait = pc::machine().tick_count(); });
    pc.type(sim::ESC);
    EXPECT_EQ(run_main(pc).code, EXIT_OK);
    // This must be an ASSERT, as the next line indexes the first byte sent.
    ASSERT_EQ(pc.com(2).sent_text(), "\r");
    EXPECT_EQ(int64_t{first_key_wait} - pc.com(2).sent()[0].tick, c.ticks);
  }
}

TEST(Startup, VideoAdapterSetsTheScreenAndTheMonochromeFlag) {
  struct Case {
    pc::VideoAdapter adapter;
    int16_t adapter_code;
    uint16_t segment;
    char mono_flag;
  };
  // The flag does not follow from the segment or the adapter code: VGA_MONO and CGA share code 8
  // and segment B800 yet differ in the flag, while MDA and HERCULES use B000 without it.
  const Case cases[] = {
      {pc::VideoAdapter::VGA_MONO, 8, 0xB800, 'M'},
      {pc::VideoAdapter::EGA_MONO, 2, 0xB000, 'M'},
      {pc::VideoAdapter::MCGA_MONO, 3, 0xB000, 'M'},
      {pc::VideoAdapter::MDA, 1, 0xB000, ' '},
      {pc::VideoAdapter::HERCULES, 5, 0xB000, ' '},
      {pc::VideoAdapter::VGA_COLOUR, 11, 0xB800, ' '},
      {pc::VideoAdapter::CGA, 8, 0xB800, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.adapter));
    sim::SimPc pc;
    pc.config.adapter = c.adapter;
    pc.files.write("modem.dat", "2\r\n");
    pc.type(sim::ESC);  // leaves the phone list
    EXPECT_EQ(run_main(pc).code, EXIT_OK);
    EXPECT_EQ(window_kit.adapter_code, c.adapter_code);
    EXPECT_EQ(window_kit.screen_segment, c.segment);
    EXPECT_EQ(editor_state.mono_flag, c.mono_flag);
    // The final clear reached the page the adapter shows.
    EXPECT_EQ(pc.attribute(24, 79), 0x0F);
  }
}

TEST(Startup, ModemDatIsStoredWholeOrNotAtAll) {
  sim::step_file_faults([](const sim::FaultStep& step) {
    sim::SimPc pc;
    pc.type(sim::ch('1'));
    // Arming after the digit and before Enter spares the program's earlier file operations, so the
    // fault falls on the storing of modem.dat or on what follows it.
    pc.checkpoint([&] { sim::arm_file_fault(step); });
    pc.type(sim::ENTER);
    bool fired = false;
    // The next key wait is either the error pop-up or the phone list, so the keys still needed are
    // queued from here, once the outcome is known.
    pc.checkpoint([&] {
      fired = sim::take_file_fault();
      const bool stored = pc.files.exists("modem.dat");
      if (stored) {
        EXPECT_EQ(pc.files.read("modem.dat"), "1\r\n");
      } else {
        EXPECT_TRUE(pc.shows("ERROR SAVING modem.dat"));
        pc.type(sim::ch(' '));  // the pop-up
      }
      // A fault that persists could also stop the removal of a leftover file, so the folder is
      // counted only after a single failure.
      if (!step.persistent) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pc.files.directory())) {
          // PHONE.DAT is left out because the phone list may already have created it. The
          // comparison adds 1 for any other name, so a stored modem.dat gives 1.
          files += entry.path().filename() != "PHONE.DAT";
        }
        EXPECT_EQ(files, stored ? 1u : 0u) << "a new file was left behind";
      }
      pc.type(sim::ESC);
    });
    EXPECT_EQ(run_main(pc).code, EXIT_OK);  // the run goes on with the chosen port
    EXPECT_EQ(pc.com(1).sent_text(), "\r");
    // Tells the stepping helper whether this run reached the armed fault.
    return fired;
  });
}

TEST(Startup, ModemDatThatIsNoRegularFileCountsAsMissing) {
  for (const sim::NotAFile kind : sim::NOT_FILES) {
    SCOPED_TRACE(sim::describe(kind));
    sim::SimPc pc;
    pc.files.make(kind, "modem.dat", "1\r\n");
    const auto type = pc.files.type("modem.dat");
    bool prompted = false;
    bool store_refused = false;
    pc.checkpoint([&] { prompted = pc.shows("Com Port modem is in 2"); });
    pc.type(sim::ENTER);  // COM2 confirmed; what has the name is not replaced
    pc.checkpoint([&] { store_refused = pc.shows("ERROR SAVING modem.dat"); });
    pc.type(' ', sim::ESC);  // Esc leaves the list
    EXPECT_EQ(run_main(pc).code, EXIT_OK);
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(store_refused);
    EXPECT_EQ(pc.com(2).sent_text(), "\r");
    EXPECT_EQ(pc.files.type("modem.dat"), type);
  }
}

TEST(Startup, ModemDatIsNeverCreatedThroughADanglingLink) {
  sim::SimPc pc;
  // The link's target does not exist, so there is no port to read and the prompt takes the 1 and
  // Enter.
  std::filesystem::create_symlink("elsewhere.txt", pc.files.path("modem.dat"));
  pc.type(sim::ch('1'), sim::ENTER, sim::ESC);
  EXPECT_EQ(run_main(pc).code, EXIT_OK);  // the run goes on with the chosen port
  EXPECT_EQ(pc.com(1).sent_text(), "\r");
  EXPECT_FALSE(pc.files.exists("elsewhere.txt"));
  EXPECT_EQ(pc.files.type("modem.dat"), std::filesystem::file_type::regular);  // the link is gone
  EXPECT_EQ(pc.files.read("modem.dat"), "1\r\n");
}

TEST(Startup, CtrlBreakAtThePromptEndsTheProgram) {
  sim::SimPc pc;
  // With no modem.dat, the first key wait is the port prompt, which is where the break arrives.
  pc.press_break();
  const MainRun run = run_main(pc);
  EXPECT_EQ(run.code, pc::BREAK_EXIT_CODE);
  EXPECT_EQ(run.after, run.before);
  EXPECT_FALSE(pc.files.exists("modem.dat"));
}

TEST(Startup, CtrlBreakWithTheDriverInstalledPutsTheVectorAndMaskBack) {
  sim::SimPc pc;
  pc.press_break();
  DriverView before, installed, after;
  const int code = pc.run([&] {
    window_reset();
    serial_reset();
    // Taken before the driver is installed, as the state that must be back after the break.
    before = look_at_driver();
    install_break_handler();
    // Ports count from 0 here, so 1 is COM2, the same index as in the snapshot's arrays.
    bios_serial(0, 0x83, 1);
    EXPECT_TRUE(serial_locate_port(1, nullptr));
    serial_install();
    installed = look_at_driver();
    try {
      bios_read_key();  // Ctrl-Break comes while the program waits here
    } catch (const pc::ProgramExit&) {
      after = look_at_driver();
      throw;
    }
    ADD_FAILURE() << "the program went on after Ctrl-Break";
    return 0;
  });
  EXPECT_EQ(code, pc::BREAK_EXIT_CODE);
  // Without this check the last comparison could pass merely because installing had changed
  // nothing.
  EXPECT_NE(installed, before);
  // On an 8250, bit 0 alone enables just the received-data interrupt.
  EXPECT_EQ(installed.ier[1], 0x01);
  EXPECT_EQ(after, before);
}

}  // namespace
