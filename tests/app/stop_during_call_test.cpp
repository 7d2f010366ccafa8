// Being stopped during a paging call (the terminal gone, SIGTERM or SIGHUP, Ctrl-Break): the
// call's waits, minutes with a wait of 99, run out at once and the program leaves as it would
// from the editor: saving as Esc does, or through its Ctrl-Break handler.
#include <gtest/gtest.h>

#include <string>

#include "app/main_sequence.h"
#include "platform/run.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint64_t SECOND_US = 1000000;
constexpr uint64_t INTO_THE_WAIT_US = 10 * SECOND_US;  // the wait of 99 takes 196 s

// Types a contact with a wait of 99 and pages it; the stop comes ten seconds into the wait.
void page_and_stop(sim::SimPc& pc, bool by_break, uint64_t& stopped_at) {
  pc.type_text("zed");
  pc.type(sim::TAB);
  pc.type_text("555");
  pc.type(sim::TAB);
  pc.type_text("99");
  pc.type(sim::F9);
  pc.checkpoint([&pc, by_break, &stopped_at] {  // the digits prompt waits for Enter
    stopped_at = pc.now() + INTO_THE_WAIT_US;
    by_break ? pc.press_break_at(stopped_at) : pc.hang_up_at(stopped_at);
  });
  pc.type(sim::ENTER);
}

const std::string DIAL = "\rATDT555" + std::string(50, ',') + std::string(15, ' ') + "#\r";

TEST(StopDuringCall, AHangUpEndsTheWaitsAndSavesAsEsc) {
  sim::SimPc pc;
  uint64_t stopped_at = 0;
  page_and_stop(pc, false, stopped_at);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_LT(pc.now() - stopped_at, SECOND_US) << "left within a second of the hang-up";
  EXPECT_EQ(pc.com(2).sent_text(), DIAL + "+++") << "the call's own steps, only sooner";
  EXPECT_EQ(pc.files.read("PHONE.DAT"), sim::phone_record("ZED", "555", "99"));
}

TEST(StopDuringCall, CtrlBreakEndsTheWaitsAndLeavesThroughTheProgramsHandler) {
  sim::SimPc pc;
  uint64_t stopped_at = 0;
  page_and_stop(pc, true, stopped_at);
  EXPECT_EQ(sim::run_pagedial(pc), pc::BREAK_EXIT_CODE);
  EXPECT_LT(pc.now() - stopped_at, SECOND_US);
  EXPECT_EQ(pc.com(2).sent_text().substr(0, DIAL.size()), DIAL);
  EXPECT_EQ(pc.files.read("PHONE.DAT").find("ZED"), std::string::npos)
      << "Ctrl-Break saves nothing";
}

TEST(StopDuringCall, WithoutAStopTheWaitsRunTheirFullLength) {
  sim::SimPc pc;
  pc.type_text("zed");
  pc.type(sim::TAB);
  pc.type_text("555");
  pc.type(sim::TAB);
  pc.type_text("99");
  pc.type(sim::F9, sim::ENTER, sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  // The wait begins as the CR is handed to the UART, up to a character time before it starts.
  EXPECT_GE(pc.com(2).ticks_between("#\r", "+++"), 99 * 36 - 1);
  EXPECT_LE(pc.com(2).ticks_between("#\r", "+++"), 99 * 36);
}

}  // namespace
