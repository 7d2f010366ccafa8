#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/sim/sim_pc.h"
#include "tests/window/kit_fixture.h"
#include "window/window.h"

namespace {

using kit_test::fill_with_pattern;
using kit_test::kit_screen;
using kit_test::run_with_kit;

struct Placement {
  int title_row = -1;
  int title_column = -1;
  int top = -1;  // the window's first row: its top border
  int bottom = -1;
  int left = -1;
  int right = -1;
};

// Where the pop-up stands, read from the screen while it waits for its key.
Placement find_popup(const sim::SimPc& pc) {
  Placement p;
  const std::string title = "[ Error ]";
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (pc.attribute(r, c) != 0x4F) continue;
      if (p.top < 0) p.top = r;
      p.bottom = r;
      if (p.left < 0 || c < p.left) p.left = c;
      if (c > p.right) p.right = c;
      std::string here;
      for (int i = 0; i < 9 && c + i < 80; ++i) here += static_cast<char>(pc.character(r, c + i));
      if (here == title && p.title_row < 0) {
        p.title_row = r;
        p.title_column = c;
      }
    }
  }
  return p;
}

TEST(ErrorPopup, StandsBelowTheCursorUnderRowTwentyElseAbove) {
  struct Case {
    int cursor_row, cursor_column;  // 1-based, as the text cursor counts
    int top, bottom, left;
  };
  const Case cases[] = {
      {6, 11, 6, 8, 10},     // cursor row 5: the window starts on the row below
      {20, 1, 20, 22, 0},    // cursor row 19: still below
      {21, 1, 17, 19, 0},    // cursor row 20: above, ending on the row above
      {25, 40, 21, 23, 39},  // the last row
      {1, 80, 1, 3, 67},     // pushed left to fit on the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursor_row << "," << c.cursor_column);
    sim::SimPc pc;
    Placement seen;
    pc.checkpoint([&] { seen = find_popup(pc); });
    pc.type_text("x");
    run_with_kit(pc, [&] {
      set_text_position(c.cursor_row, c.cursor_column);
      error_popup("DISK FULL");
    });
    EXPECT_EQ(seen.top, c.top);
    EXPECT_EQ(seen.bottom, c.bottom);
    EXPECT_EQ(seen.left, c.left);
    EXPECT_EQ(seen.right, c.left + 12);  // "DISK FULL" with a blank and the border each side
    EXPECT_EQ(seen.title_row, c.top);
    EXPECT_EQ(seen.title_column, c.left + 2);
  }
}

TEST(ErrorPopup, MessageSplitsAtTheLineFeed) {
  sim::SimPc pc;
  std::vector<std::string> rows;
  Placement seen;
  pc.checkpoint([&] {
    seen = find_popup(pc);
    rows = pc.screen();
  });
  pc.type_text("x");
  run_with_kit(pc, [&] {
    set_text_position(3, 5);
    error_popup("ERROR sorting\nPHONE.DAT is damaged");
  });
  EXPECT_EQ(seen.top, 3);
  EXPECT_EQ(seen.bottom, 6);  // border, two lines, border
  EXPECT_EQ(seen.right - seen.left + 1, 20 + 4);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[4].find("ERROR sorting"), std::string::npos);
  EXPECT_NE(rows[5].find("PHONE.DAT is damaged"), std::string::npos);
  EXPECT_EQ(rows[4].find('\n'), std::string::npos);
}

TEST(ErrorPopup, DiscardsTypedKeysKeepsThePushedBackKeyAndPutsEverythingBack) {
  sim::SimPc pc;
  pc.type_text("x");
  pc.type_text("y");
  std::vector<uint8_t> before, after;
  TextPosition cursor{};
  size_t queued_after = 99;
  int pushed_back = -1, next_key = -1;
  run_with_kit(pc, [&] {
    fill_with_pattern();
    set_text_position(12, 30);
    before = kit_screen();
    auto& m = pc::machine();
    m.key_queue.push_back({0x1E61, 0});  // 'a' and 'b' typed ahead of the pop-up
    m.key_queue.push_back({0x3062, 0});
    key_push_back('q');
    error_popup("RECORD LOCKED");
    after = kit_screen();
    cursor = text_position();
    queued_after = m.key_queue.size();
    pushed_back = key_read();
    next_key = key_read();
  });
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.column, 30);
  EXPECT_EQ(queued_after, 0u);  // 'a' and 'b' were dropped, 'x' closed the pop-up
  EXPECT_EQ(pushed_back, 'q');
  EXPECT_EQ(next_key, 'y');
}

}  // namespace
