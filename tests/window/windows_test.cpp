/*
 * Checks that windows draw their borders, shadows and text in the right cells and that closing
 * them brings back the screen beneath. Several tests fill the screen with a pattern, copy its
 * character and attribute bytes and compare later copies with that, so a single wrong cell fails.
 * Windows form a stack: printing goes to the one on top, and close_window removes that one and
 * makes the one below it active.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/sim_pc.h"
#include "tests/window/kit_fixture.h"
#include "window/window.h"

namespace {

using kit_test::attr_at;
using kit_test::char_at;
using kit_test::fill_with_pattern;
using kit_test::kit_screen;
using kit_test::run_with_kit;

TEST(Windows, BorderStylesAndClearedInside) {
  struct Case {
    int16_t style;
    uint8_t corners[4];  // top-left, top-right, bottom-left, bottom-right
    uint8_t horizontal, vertical;
  };
  // Line characters of code page 437: style 0 is a single line, style 1 a double one.
  const Case cases[] = {
      {0, {0xDA, 0xBF, 0xC0, 0xD9}, 0xC4, 0xB3},
      {1, {0xC9, 0xBB, 0xC8, 0xBC}, 0xCD, 0xBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    sim::SimPc pc;
    run_with_kit(pc, [&] {
      fill_with_pattern();
      EXPECT_NE(open_window(3, 10, 7, 30, c.style, 0x14, 0x1F), 0);
      EXPECT_EQ(char_at(3, 10), c.corners[0]);
      EXPECT_EQ(char_at(3, 30), c.corners[1]);
      EXPECT_EQ(char_at(7, 10), c.corners[2]);
      EXPECT_EQ(char_at(7, 30), c.corners[3]);
      EXPECT_EQ(char_at(3, 20), c.horizontal);
      EXPECT_EQ(char_at(7, 11), c.horizontal);
      EXPECT_EQ(char_at(5, 10), c.vertical);
      EXPECT_EQ(char_at(4, 30), c.vertical);
      EXPECT_EQ(attr_at(3, 10), 0x14);
      EXPECT_EQ(attr_at(6, 30), 0x14);
      for (int r = 4; r <= 6; ++r) {
        for (int col = 11; col <= 29; ++col) {
          ASSERT_EQ(char_at(r, col), ' ');
          ASSERT_EQ(attr_at(r, col), 0x1F);
        }
      }
    });
  }
}

TEST(Windows, ShadowTakesTheAttributeAndKeepsTheCharacters) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    fill_with_pattern();
    const std::vector<uint8_t> before = kit_screen();
    open_window(5, 10, 8, 20, 0, 0x14, 0x1F);
    add_shadow(0x07);
    const std::vector<uint8_t> after = kit_screen();
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        const int i = (r * 80 + c) * 2;
        const bool window = r >= 5 && r <= 8 && c >= 10 && c <= 20;
        // The shadow is two columns wide at the right and one row high at the bottom, shifted down
        // by one row and right by two columns. The corner cells at row 9, columns 21 and 22, count
        // with the right strip.
        const bool right_strip = r >= 6 && r <= 9 && (c == 21 || c == 22);
        const bool bottom_strip = r == 9 && c >= 12 && c <= 20;
        if (window) continue;
        ASSERT_EQ(after[i], before[i]) << r << "," << c;  // characters kept everywhere
        const uint8_t want = right_strip || bottom_strip ? 0x07 : before[i + 1];
        ASSERT_EQ(after[i + 1], want) << r << "," << c;
      }
    }
  });
}

TEST(Windows, StackedWindowsCloseBackToTheScreenByteForByte) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    fill_with_pattern();
    const std::vector<uint8_t> original = kit_screen();
    ASSERT_NE(open_window(2, 2, 12, 40, 0, 0x14, 0x1F), 0);
    add_shadow(0x07);
    print_in_window(0, 0, 0x1E, "first");
    const std::vector<uint8_t> with_first = kit_screen();
    ASSERT_NE(open_window(8, 30, 24, 79, 1, 0x14, 0x2F), 0);  // shadow falls off the screen
    add_shadow(0x08);
    add_shadow(0x08);  // a second shadow must not save the shadowed cells as the screen beneath
    const std::vector<uint8_t> with_second = kit_screen();
    // Overlaps the first window and not the second, so its close has to restore cells that belong
    // to a window lower in the stack.
    ASSERT_NE(open_window(0, 0, 3, 5, 1, 0x14, 0x3F), 0);
    close_window();
    EXPECT_EQ(kit_screen(), with_second);
    close_window();
    EXPECT_EQ(kit_screen(), with_first);
    // The first window's inside starts at row 3, column 3, so its row 1 is screen row 4. This text
    // is written after the window opened and must vanish with it.
    print_in_window(1, 0, 0x1E, "again");  // the first window is active again
    EXPECT_EQ(char_at(4, 3), 'a');
    close_window();
    EXPECT_EQ(kit_screen(), original);
    close_window();  // nothing left to close
    EXPECT_EQ(kit_screen(), original);
  });
}

TEST(Windows, RefusedWindowsGetHandleZeroAndLeaveTheScreenAlone) {
  struct Case {
    const char* what;
    int16_t top, left, bottom, right;
  };
  // Row 24 and column 79 are the last valid ones, so 25 and 80 miss by one. A window also needs
  // its bottom row below its top row.
  const Case cases[] = {
      {"below the screen", 20, 0, 25, 10}, {"right of the screen", 0, 70, 5, 80},
      {"above the screen", -1, 0, 5, 10},  {"left of the screen", 0, -1, 5, 10},
      {"no height", 5, 5, 5, 20},          {"upside down", 9, 5, 5, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    run_with_kit(pc, [&] {
      fill_with_pattern();
      const std::vector<uint8_t> before = kit_screen();
      // Handle 0 means that no window was opened. A caller must then skip close_window, which
      // would close the window that was active before; error_popup tests for this.
      EXPECT_EQ(open_window(c.top, c.left, c.bottom, c.right, 0, 0x14, 0x1F), 0);
      EXPECT_EQ(kit_screen(), before);
    });
  }
}

TEST(Windows, TooManyWindowsAreRefusedAndTheTopOneStaysActive) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    std::vector<int16_t> handles;
    for (int16_t handle = open_window(0, 0, 2, 10, 0, 0x14, 0x1F); handle != 0;
         handle = open_window(0, 0, 2, 10, 0, 0x14, 0x1F)) {
      handles.push_back(handle);
      // Ends the loop should open_window never refuse.
      ASSERT_LT(handles.size(), 100u);
    }
    EXPECT_GE(handles.size(), 8u);
    for (size_t i = 0; i < handles.size(); ++i) {
      for (size_t j = i + 1; j < handles.size(); ++j) EXPECT_NE(handles[i], handles[j]);
    }
    print_in_window(0, 0, 0x1E, "top");
    // The inside starts at row 1, column 1, so a 't' there shows that the refused call left a
    // window active.
    EXPECT_EQ(char_at(1, 1), 't');
  });
}

TEST(Windows, PrintInWindowStartsInsideTheBorderAndStaysInside) {
  sim::SimPc pc;
  run_with_kit(pc, [&] {
    fill_with_pattern();
    open_window(10, 20, 12, 25, 0, 0x14, 0x1F);  // four cells wide inside
    // Columns 21 to 24 take 'A' to 'D', and the rest is cut off without wrapping.
    print_in_window(0, 0, 0x9F, "ABCDEFG");
    print_in_window(0, -2, 0x9F, "xy");  // wholly left of the inside
    print_in_window(1, 0, 0x9F, "Z");    // the bottom border
    EXPECT_EQ(char_at(11, 21), 'A');
    EXPECT_EQ(attr_at(11, 21), 0x9F);
    EXPECT_EQ(char_at(11, 24), 'D');
    EXPECT_EQ(char_at(11, 25), 0xB3);  // the border is not overwritten
    EXPECT_EQ(char_at(12, 21), 0xC4);
  });
}

}  // namespace
