// Ctrl-Break (Ctrl-C) in the phone list: with nothing unsaved it ends the program at once; over
// edits a save would write, the first one says how to save (Esc) or leave without saving (Ctrl-C
// again) and the program goes on, and the second one leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/run.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

using sim::phone_record;

const std::string ALICE_AND_BOB =
    phone_record("ALICE", "555 1234", "5", "123") + phone_record("BOB", "555 9876", "", "42#");
const std::string NOTICE = "CHANGES NOT SAVED:  Esc SAVES AND LEAVES,  Ctrl-C AGAIN LEAVES";

TEST(BreakNotice, TheFirstCtrlBreakOverUnsavedEditsTellsTheWayOutAndTheSecondLeaves) {
  bool put_away = false, asked_again = false;
  const struct {
    const char* what;
    std::function<void(sim::SimPc&)> before;  // what is done before the first Ctrl-Break
    bool told;                                // the first Ctrl-Break shows the notice
    std::function<void(sim::SimPc&)> after;   // then
    int exit_code;
    std::string saved;
  } cases[] = {
      {"nothing changed: it leaves at once", [](sim::SimPc& pc) { pc.type(sim::DOWN, sim::UP); },
       false, [](sim::SimPc&) {}, pc::BREAK_EXIT_CODE, ALICE_AND_BOB},
      {"a name typed and left: Ctrl-C again leaves without saving",
       [](sim::SimPc& pc) {
         pc.type_text("x");
         pc.type(sim::TAB);
       },
       true, [](sim::SimPc& pc) { pc.press_break(); }, pc::BREAK_EXIT_CODE, ALICE_AND_BOB},
      {"typed and still in the field: Esc then saves and leaves",
       [](sim::SimPc& pc) { pc.type_text("x"); }, true, [](sim::SimPc& pc) { pc.type(sim::ESC); },
       0,
       phone_record("BOB", "555 9876", "", "42#") + phone_record("XLICE", "555 1234", "5", "123")},
      {"another key puts the notice away, and the next Ctrl-C asks again",
       [](sim::SimPc& pc) {
         pc.type_text("x");
         pc.type(sim::TAB);
       },
       true,
       [&](sim::SimPc& pc) {
         pc.type(sim::TAB);
         pc.checkpoint([&] { put_away = !pc.shows(NOTICE) && pc.shows("HIT (F1) FOR HELP"); });
         pc.press_break();
         pc.checkpoint([&] { asked_again = pc.shows(NOTICE); });
         pc.press_break();
       },
       pc::BREAK_EXIT_CODE, ALICE_AND_BOB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("PHONE.DAT", ALICE_AND_BOB);
    c.before(pc);
    pc.press_break();
    bool told = false;
    pc.checkpoint([&] { told = pc.shows(NOTICE); });
    c.after(pc);
    EXPECT_EQ(sim::run_pagedial(pc), c.exit_code);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(pc.files.read("PHONE.DAT"), c.saved);
    EXPECT_EQ(pc.keys_left(), c.told ? 0u : 1u)
        << "a Ctrl-Break that leaves leaves the rest unread";
  }
  EXPECT_TRUE(put_away);
  EXPECT_TRUE(asked_again);
}

}  // namespace
