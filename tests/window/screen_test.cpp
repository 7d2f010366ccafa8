/*
 * Tests adapter detection, direct writes into text memory, tick waits and mouse releases on
 * simulated PCs. The adapter, the mouse, the start tick and queued input are set on a sim::SimPc
 * before run_with_kit, because that call resets the kit and runs init_video ahead of the test
 * body. The body works on the kit's live state and copies what it sees into locals captured by
 * reference. Checks then run inside the body, or afterwards on those locals and on the PC's own
 * view of its screen.
 */
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/timer_rate.h"
#include "tests/sim/sim_pc.h"
#include "tests/window/kit_fixture.h"
#include "window/window.h"

namespace {

using kit_test::attr_at;
using kit_test::char_at;
using kit_test::run_with_kit;

TEST(VideoDetection, EveryAdapterCodeChoosesItsTextMemory) {
  // The range ends at 11 because detect_video_adapter returns codes up to 11 unchanged and turns
  // larger ones into 0.
  for (int code = 0; code <= 11; ++code) {
    SCOPED_TRACE(code);
    sim::SimPc pc;
    pc.config.adapter = static_cast<pc::VideoAdapter>(code);
    window_kit_state seen;
    int16_t detected = -1;
    run_with_kit(pc, [&] {
      seen = window_kit;
      detected = detect_video_adapter();
    });
    EXPECT_EQ(detected, code);
    EXPECT_EQ(seen.adapter_code, code);
    // The split lies between 7 and 8: code 7 gives 0xB000, code 8 gives 0xB800.
    EXPECT_EQ(seen.screen_segment, code > 7 ? 0xB800 : 0xB000);
    // init_video adds 1 to the row byte in the BIOS data area, so 25 here means the byte held 24;
    // the column word is taken as it is.
    EXPECT_EQ(seen.screen_rows, 25);
    EXPECT_EQ(seen.screen_columns, 80);
  }
}

TEST(VideoDetection, MouseStatusFollowsTheDriver) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    sim::SimPc pc;
    pc.mouse = present;
    int16_t status = -1;
    run_with_kit(pc, [&] { status = window_kit.mouse_status; });
    // Only bit 0 is compared, since init_video sets or clears that bit alone and leaves the rest
    // of mouse_status as it was.
    EXPECT_EQ(status & 1, present ? 1 : 0);
  }
}

TEST(VideoDetection, ResetPutsTheKitBack) {
  sim::SimPc pc;
  pc.config.adapter = pc::VideoAdapter::MDA;
  bool closed_window_gone = false;
  run_with_kit(pc, [&] {
    open_window(2, 2, 6, 20, 0, 0x1F, 0x1F);
    window_reset();
    // init_video had chosen monochrome memory for this adapter, so finding 0xB800 shows that the
    // reset replaced the record.
    EXPECT_EQ(window_kit.screen_segment, 0xB800);
    EXPECT_EQ(window_kit.adapter_code, 0);
    // char_at reads through window_kit.screen_segment, so the kit must point at the monochrome
    // memory again before the cell is checked.
    init_video();
    // No window is active after the reset, so nothing is printed into the old one.
    print_in_window(0, 0, 0x1F, "X");
    // The window's border starts at (2, 2), so its inside starts at (3, 3), where the X would land
    // if the window were still active.
    closed_window_gone = char_at(3, 3) != 'X';
  });
  EXPECT_TRUE(closed_window_gone);
}

TEST(DirectWrites, PrintAtWrapsAndStopsAtTheEndOfTheScreen) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    // Cells are numbered row * 80 + column: the text starts at 78, so D goes to 81, which is row
    // 1, column 1.
    print_at(0, 78, 0x1E, "ABCD");
    EXPECT_EQ(char_at(0, 78), 'A');
    EXPECT_EQ(char_at(0, 79), 'B');
    EXPECT_EQ(char_at(1, 0), 'C');
    EXPECT_EQ(char_at(1, 1), 'D');
    EXPECT_EQ(attr_at(1, 1), 0x1E);
    EXPECT_EQ(char_at(1, 2), ' ');
    print_at(24, 79, 0x1E, "XYZ");  // nothing beyond the last cell
    EXPECT_EQ(char_at(24, 79), 'X');
    // A start outside the screen is refused, not wrapped: (0, 80) would otherwise be cell 80, the
    // first of row 1.
    print_at(25, 0, 0x1E, "Q");
    print_at(-1, 0, 0x1E, "Q");
    print_at(0, 80, 0x1E, "Q");
  });
  EXPECT_EQ(pc.screen_text().find('Q'), std::string::npos);
}

TEST(DirectWrites, FillRegionCoversItsRectangleAndIsClippedToTheScreen) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    fill_region(-3, -3, 200, 200, 0xB0, 0x71);
    // Both bounds are included, so this covers 2 rows of 3 columns, six cells.
    fill_region(2, 5, 3, 7, 'x', 0x1F);
  });
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const bool inside = r >= 2 && r <= 3 && c >= 5 && c <= 7;
      ASSERT_EQ(pc.character(r, c), inside ? 'x' : 0xB0) << r << "," << c;
      ASSERT_EQ(pc.attribute(r, c), inside ? 0x1F : 0x71) << r << "," << c;
    }
  }
}

TEST(DirectWrites, MonochromeAdapterWritesTheMonochromeTextMemory) {
  sim::SimPc pc;
  pc.config.adapter = pc::VideoAdapter::HERCULES;
  uint8_t colour_cell = 0;
  run_with_kit(pc, [&] {
    print_at(0, 0, 0x07, "M");
    colour_cell = video_memory(0xB800)[0];
  });
  EXPECT_EQ(pc.character(0, 0), 'M');  // the displayed page is B000h in mode 7
  EXPECT_EQ(colour_cell, ' ');
}

// Ticks counted on the machine between two moments, across midnight.
uint32_t ticks_from(uint32_t before, uint32_t after) {
  // Adding a day before subtracting keeps the unsigned value from going below zero. From
  // TICKS_PER_DAY - 5 to 15 this gives 20. A span of a whole day or more would lose its full days.
  return (after + pc::TICKS_PER_DAY - before) % pc::TICKS_PER_DAY;
}

TEST(WaitTicks, WaitsExactlyTheTicksEvenAcrossMidnight) {
  struct Case {
    uint32_t start_tick;
    int32_t ticks;
  };
  const Case cases[] = {
      {1000, 18},
      {1000, 1},
      {pc::TICKS_PER_DAY - 5, 20},  // the count wraps to 0 during the wait
      {pc::TICKS_PER_DAY - 1, 1},   // the wait ends on the wrap itself
      {pc::TICKS_PER_DAY - 1, 2},
      {0, 36 * 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start_tick << ", wait " << c.ticks);
    sim::SimPc pc;
    pc.config.start_tick = c.start_tick;
    uint32_t before = 0;
    uint32_t after = 0;
    bool interrupts_on = false;
    ASSERT_NO_THROW(run_with_kit(pc, [&] {
      // The count is read here, not taken from start_tick, so the measurement covers the wait
      // alone.
      before = pc::machine().tick_count();
      wait_ticks(c.ticks);
      after = pc::machine().tick_count();
      interrupts_on = pc::machine().interrupt_flag;
    }));
    EXPECT_EQ(ticks_from(before, after), static_cast<uint32_t>(c.ticks));
    EXPECT_TRUE(interrupts_on);
  }
}

TEST(WaitTicks, SleepsOnceForTheWholeWaitUnlessInputComes) {
  struct Case {
    const char* what;
    uint64_t byte_at_us;  // a character reaches COM1 then; 0 for none
    size_t idles;
  };
  const Case cases[] = {{"nothing comes", 0, 1}, {"a character arrives 5 s in", 5000000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    if (c.byte_at_us) pc.com(1).receive_at(c.byte_at_us, "x");
    uint32_t before = 0;
    uint32_t after = 0;
    std::vector<sim::SimPc::Idle> idles;
    run_with_kit(pc, [&] {
      before = pc::machine().tick_count();
      // Sleeps recorded before the wait are skipped by remembering where the list ended.
      const size_t first = pc.idles.size();
      wait_ticks(360);
      idles.assign(pc.idles.begin() + static_cast<long>(first), pc.idles.end());
      after = pc::machine().tick_count();
    });
    EXPECT_EQ(after - before, 360u);
    ASSERT_EQ(idles.size(), c.idles);
    for (const auto& idle : idles) {
      EXPECT_FALSE(idle.awaiting_key);
      // A sleep cut short must be followed by one with the same deadline. With the character at 5
      // s, the second sleep covers only the rest of the 360 ticks, roughly 15 s, and does not
      // start the wait over.
      EXPECT_EQ(idle.deadline_us, idles.back().woke_us) << "each sleep is to the wait's end";
    }
    if (c.byte_at_us) {
      EXPECT_EQ(idles.front().woke_us, c.byte_at_us) << "the character woke it";
    }
  }
}

TEST(WaitTicks, ZeroOrLessReturnsAtOnce) {
  // Taken as unsigned, -1 would be 4294967295 ticks, so the sign has to be tested before any such
  // conversion.
  for (int32_t ticks : {0, -1, -36}) {
    SCOPED_TRACE(ticks);
    sim::SimPc pc;
    uint32_t before = 0;
    uint32_t after = 0;
    run_with_kit(pc, [&] {
      before = pc::machine().tick_count();
      wait_ticks(ticks);
      after = pc::machine().tick_count();
    });
    EXPECT_EQ(after, before);
  }
}

TEST(Mouse, ReleasesArriveInTextCellsAndAreCountedOnce) {
  sim::SimPc pc;
  pc.click(pc::MOUSE_LEFT, 7, 42);
  pc.click(pc::MOUSE_LEFT, 9, 3);
  pc.type_text("x");
  int16_t status = -1, count = -1, row = -1, column = -1;
  int16_t again = -1, right = -1;
  run_with_kit(pc, [&] {
    bios_read_key();  // the clicks come in while the program waits for the key
    read_mouse_releases(0, &status, &count, &row, &column);
    int16_t ignored = 0;
    // Reading the releases clears the button's count, so this second read finds 0.
    read_mouse_releases(0, &ignored, &again, &ignored, &ignored);
    read_mouse_releases(1, &ignored, &right, &ignored, &ignored);
  });
  EXPECT_EQ(count, 2);
  EXPECT_EQ(row, 9);  // where the last release happened
  EXPECT_EQ(column, 3);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(right, 0);
}

TEST(Mouse, NoDriverGivesNoReleases) {
  sim::SimPc pc;
  pc.mouse = false;
  pc.click(pc::MOUSE_LEFT, 7, 42);
  pc.type_text("x");
  int16_t status = -1, count = -1, row = -1, column = -1;
  run_with_kit(pc, [&] {
    bios_read_key();
    read_mouse_releases(0, &status, &count, &row, &column);
  });
  // The locals start at -1, so zeros show that the outputs are written even without a driver.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
}

}  // namespace
