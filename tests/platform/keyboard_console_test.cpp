// The keyboard through DOS and the C library's push-back, and the console's output and line input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/run.h"
#include "tests/sim/sim_pc.h"

namespace {

// Each read yields one code, not one key: an extended key such as F1 uses up two of the count.
std::vector<int> read_keys(int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(key_read());
  return keys;
}

TEST(Keyboard, DosReadsExtendedKeysAsZeroThenTheScanCode) {
  sim::SimPc pc;
  pc.type('a', sim::F1, sim::DOWN, sim::ENTER, sim::Key{{0x48, 0xE0, 0}}, sim::Key{{0, 0xE0, 0}});
  std::vector<int> keys;
  pc.run([&] {
    // Nine codes come from six keys: 1 for a, 2 each for F1 and Down, 1 for Enter, 2 for the
    // enhanced Up and 1 for the E0h character. A count above nine would wait for a key that never
    // comes.
    keys = read_keys(9);
    return 0;
  });
  EXPECT_EQ(keys, (std::vector<int>{'a', 0, 0x3B, 0, 0x50, 13, 0, 0x48, 0xE0}))
      << "an enhanced key's E0h prefix reads as 0; E0h typed as a character stays one";
}

TEST(Keyboard, PushBackIsOneKeyDeepAndKeepsTheWholeCode) {
  sim::SimPc pc;
  pc.type('q');
  pc.run([&] {
    // The typed q does not show at a first glance, so the push-back below meets an empty slot.
    EXPECT_EQ(key_available(), 0);
    EXPECT_EQ(key_push_back(208), 208);
    EXPECT_EQ(key_available(), 1);
    EXPECT_EQ(key_push_back('x'), -1) << "a second push-back while one is pending is lost";
    // The pushed-back key is read ahead of the typed one, and 208 comes back as 208, not as a
    // negative char.
    EXPECT_EQ(key_read(), 208);
    EXPECT_EQ(key_read(), 'q');
    // Reading 208 emptied the slot, so a new push-back is accepted.
    EXPECT_EQ(key_push_back(247), 247);
    EXPECT_EQ(key_read(), 247);
    return 0;
  });
}

// The INT 23h routine is a plain function and cannot capture a test's locals, so it counts here. A
// test that uses it must reset the count first.
int breaks = 0;
void count_break() {
  ++breaks;
}

TEST(Keyboard, CtrlCRaisesInt23) {
  {
    SCOPED_TRACE("the program's own INT 23h routine");
    sim::SimPc pc;
    breaks = 0;
    pc.type(sim::ctrl('c'), 'x', sim::ctrl('c'), 'y');
    pc.run([&] {
      set_vector(0x23, far_address(count_break));
      EXPECT_EQ(key_read(), 'x') << "DOS takes the Ctrl-C itself";
      EXPECT_EQ(breaks, 1);
      // The poll itself takes the second Ctrl-C: it runs the routine and reports a key only when y
      // is next.
      while (!key_available()) {
      }
      EXPECT_EQ(breaks, 2);
      return 0;
    });
  }
  {
    SCOPED_TRACE("DOS's own routine ends the program");
    sim::SimPc pc;
    pc.type('a', sim::ctrl('c'), 'b');
    std::vector<int> keys;
    EXPECT_EQ(pc.run([&] {
      keys.push_back(key_read());
      // This read meets the Ctrl-C and never returns, so its push_back does not run and b is never
      // read.
      keys.push_back(key_read());
      return 0;
    }),
              pc::BREAK_EXIT_CODE);
    EXPECT_EQ(keys, std::vector<int>{'a'});
  }
}

TEST(Keyboard, CtrlBreakIsTakenAtTheNextDosCallNotInTheProgramsOwnLoop) {
  sim::SimPc pc;
  breaks = 0;
  pc.run([&] {
    set_vector(0x23, far_address(count_break));
    pc::machine().break_pending = true;  // the break key went down while the program computes
    // Port reads and memory reads are platform calls too, but not DOS calls, so the break must
    // stay pending through them.
    for (int i = 0; i < 5; ++i) {
      port_in(0x3FD);
      bda_dword(BDA_TICK_COUNT);
    }
    EXPECT_EQ(breaks, 0);
    key_available();
    EXPECT_EQ(breaks, 1);
    return 0;
  });
}

TEST(Console, BellAndBackspaceMoveNothingButTheCursor) {
  sim::SimPc pc;
  pc.run([&] {
    // Positions count from 1 and pc.row from 0, so row 3 here is pc.row(2) below.
    set_text_position(3, 1);
    // A and B leave the cursor in column 3, Backspace takes it back to 2 and the bell leaves it
    // there, so the C written later replaces B.
    for (unsigned char c : {'A', 'B', '\b', '\a'}) console_out(c);
    EXPECT_EQ(text_position().column, 2);
    EXPECT_EQ(pc.row(2).substr(0, 3), "AB ") << "Backspace does not erase";
    console_out('C');
    EXPECT_EQ(pc.row(2).substr(0, 3), "AC ");
    set_text_position(4, 1);
    console_out('\b');
    EXPECT_EQ(text_position().column, 1) << "Backspace stops at the first column";
    return 0;
  });
  EXPECT_EQ(pc.bells, 1);
}

TEST(Console, LineInputEchoesAndBackspaceErases) {
  sim::SimPc pc;
  pc.type_text("abx");
  // An enhanced keyboard's Up (E0h, 48h) edits nothing; E0h with no scan code is the character.
  pc.type(sim::BACKSPACE, 'c', sim::Key{{0x48, 0xE0, 0}}, sim::Key{{0, 0xE0, 0}}, sim::ENTER);
  pc.type_text("12345");
  pc.type(sim::ENTER);
  char line[8] = {};
  // Room for two characters and the terminator: of 12345 only 12 is kept, and 3, 4 and 5 each ring
  // the bell.
  char short_line[3] = {};
  int length = 0;
  int short_length = 0;
  pc.run([&] {
    set_text_position(5, 10);
    length = console_read_line(line, sizeof line);
    // Six bytes cover five columns, since the alpha that shows E0h takes two bytes in UTF-8. The
    // fifth column is blank.
    EXPECT_EQ(pc.row(4).substr(9, 6), "abcα ") << "echoed where the cursor was, x erased";
    EXPECT_EQ(text_position().row, 6);
    EXPECT_EQ(text_position().column, 1);
    short_length = console_read_line(short_line, sizeof short_line);
    return 0;
  });
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(line, "abc\xE0");
  EXPECT_EQ(short_length, 2);
  EXPECT_STREQ(short_line, "12");
  EXPECT_EQ(pc.bells, 3) << "one bell for each character that did not fit";
}

TEST(Console, LineInputIntoNoRoomWritesNothing) {
  sim::SimPc pc;
  char guard[2] = {'x', 'y'};
  // Starts at -1 so that the 0 checked below must come from the call. No key is typed, so the call
  // must also return without waiting for one.
  int length = -1;
  pc.run([&] {
    length = console_read_line(guard, 0);
    return 0;
  });
  EXPECT_EQ(length, 0);
  EXPECT_EQ(guard[0], 'x') << "not even a terminator fits in a buffer of size 0";
}

}  // namespace
