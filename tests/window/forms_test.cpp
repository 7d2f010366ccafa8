/*
 * Scripts keystrokes into the form functions and checks the text left in the caller's buffer, the
 * return code, the bell and the cursor. Keys are queued on a simulated PC before the program runs,
 * because read_form waits in its key loop until Enter is accepted or Esc arrives. The body copies
 * its results out, since the buffers live on its stack. Checkpoints queued between keys look at
 * the screen in the middle of editing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/sim/sim_pc.h"
#include "tests/window/kit_fixture.h"
#include "window/window.h"

namespace {

using kit_test::attr_at;
using kit_test::char_at;
using kit_test::run_with_kit;
using sim::Key;

struct FormRun {
  int16_t result = -1;
  std::string buffer;
  bool terminated_at_length = false;
};

// One field of `format` at window row 0, column 2 of a window at rows 4-6, columns 10-40.
FormRun run_form(const char* initial, const char* format, char conversion, int16_t mode,
                 const std::vector<Key>& keys) {
  sim::SimPc pc;
  for (const Key& key : keys) pc.type(key);
  FormRun run;
  run_with_kit(pc, [&] {
    // The buffer needs at least the format's length plus one byte, because define_input_field
    // saves that many bytes from it however short the text is.
    char buffer[32] = {};
    std::strcpy(buffer, initial);
    open_window(4, 10, 6, 40, 0, 0x14, 0x1F);
    begin_form(0x71, 0x71);
    // The window's inside begins at screen row 5, column 11, so the field's first cell is row 5,
    // column 13.
    define_input_field(0, 2, buffer, format, conversion, mode, nullptr, 0);
    run.result = read_form();
    close_window();
    run.buffer = buffer;
    run.terminated_at_length = buffer[std::strlen(format)] == '\0';
  });
  return run;
}

TEST(Forms, EditingKeysAgainstTheFieldText) {
  using namespace sim;
  struct Case {
    const char* what;
    const char* initial;
    std::vector<Key> keys;
    const char* result;
  };
  // The field keeps five positions padded with blanks, and the cursor stays within 0 to 4. End on
  // "ABC  " goes to position 3, so 'd' gives "ABCD "; on "ABCDE" it stays at 4. Of the six letters
  // a to f, 'e' and 'f' both land on position 4. Tab with a single field leads back to that field
  // at position 0.
  const Case cases[] = {
      {"Enter pads and upper-cases", "ab", {ENTER}, "AB   "},
      {"typing overwrites from the start", "abc", {ch('z'), ENTER}, "ZBC  "},
      {"End goes past the last character", "abc", {END, ch('d'), ENTER}, "ABCD "},
      {"Right then Delete", "abc", {RIGHT, DELETE, ENTER}, "AC   "},
      {"Backspace deletes before the cursor", "abc", {END, BACKSPACE, ENTER}, "AB   "},
      {"Backspace at the start does nothing", "abc", {BACKSPACE, ENTER}, "ABC  "},
      {"Left stops at the start", "abc", {LEFT, LEFT, ch('q'), ENTER}, "QBC  "},
      {"Home after moving", "abc", {RIGHT, RIGHT, HOME, ch('q'), ENTER}, "QBC  "},
      {"the last position is overwritten",
       "",
       {ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'), ENTER},
       "ABCDF"},
      {"End on a full field stays on the last position", "abcde", {END, ch('z'), ENTER}, "ABCDZ"},
      {"Right stops at the last position",
       "",
       {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, ch('z'), ENTER},
       "    Z"},
      {"control and extended keys are ignored",
       "ab",
       {ctrl('a'), F1, TAB, ch('c'), ENTER},
       "CB   "},
      {"digits and punctuation kept",
       "",
       {ch('1'), ch(','), ch('#'), ch(' '), ch('x'), ENTER},
       "1,# X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FormRun run = run_form(c.initial, "*****", 'U', 1, c.keys);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.buffer, c.result);
    EXPECT_TRUE(run.terminated_at_length);
  }
}

// The PC shows every character from 80h to FEh: each is typed as itself, shown in the field and
// left alone by the upper-case conversion.
TEST(Forms, CharactersFrom80hToFEhAreTypedAndShown) {
  for (int c = 0x80; c <= 0xFE; ++c) {
    SCOPED_TRACE(testing::Message() << "character " << std::hex << c);
    const char typed = static_cast<char>(c);
    sim::SimPc pc;
    pc.type(sim::ch('a'), sim::ch(typed), sim::ch('b'));
    uint8_t shown = 0;
    int cursor = -1;
    // Runs after 'b' and before Enter. 'a' is then in column 13, the tested character in 14 and
    // 'b' in 15, so the cursor stands at 16, the field's last position.
    pc.checkpoint([&] {
      shown = char_at(5, 14);
      cursor = pc.cursor_column();
    });
    pc.type(sim::ENTER);
    std::string result;
    run_with_kit(pc, [&] {
      char buffer[8] = "";
      open_window(4, 10, 6, 40, 0, 0x14, 0x1F);
      begin_form(0x71, 0x71);
      define_input_field(0, 2, buffer, "****", 'U', 1, nullptr, 0);
      read_form();
      result = buffer;
    });
    EXPECT_EQ(result, std::string("A") + typed + "B ");
    EXPECT_EQ(shown, c);
    EXPECT_EQ(cursor, 16);
  }
}

TEST(Forms, ConversionAndModeChooseTheStartingText) {
  using namespace sim;
  // Conversion 0 keeps the case. Mode 0 starts from blanks, so "ab" is gone before 'x' is typed.
  EXPECT_EQ(run_form("ab", "****", 0, 1, {ch('x'), ENTER}).buffer, "xb  ");
  EXPECT_EQ(run_form("ab", "****", 'U', 0, {ch('x'), ENTER}).buffer, "X   ");
  // A buffer holding more than the format keeps only the format's positions.
  EXPECT_EQ(run_form("abcdefgh", "***", 'U', 1, {ENTER}).buffer, "ABC");
}

TEST(Forms, EscLeavesTheBufferAsItWasBeforeTheForm) {
  using namespace sim;
  // Esc writes back the bytes saved when the field was defined, so the buffer gets neither the
  // typed 'X' nor the blank padding.
  const FormRun run = run_form("ab", "*****", 'U', 1, {ch('x'), DELETE, ESC});
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.buffer, "ab");
}

TEST(Forms, FieldIsDrawnInTheFieldAttributeWithTheCursorOnTheEditedPosition) {
  sim::SimPc pc;
  struct Seen {
    std::string text;
    uint8_t attribute = 0;
    int cursor_row = -1, cursor_column = -1;
  };
  std::vector<Seen> seen;
  // Appends one snapshot per checkpoint: before the first key, after 'k' and after End. End on "KB
  // " goes to position 2, which is column 15.
  const auto look = [&] {
    Seen s;
    for (int c = 13; c < 18; ++c) s.text += static_cast<char>(char_at(5, c));
    s.attribute = attr_at(5, 13);
    s.cursor_row = pc.cursor_row();
    s.cursor_column = pc.cursor_column();
    seen.push_back(s);
  };
  pc.checkpoint(look);
  pc.type_text("k");
  pc.checkpoint(look);
  pc.type(sim::END);
  pc.checkpoint(look);
  pc.type(sim::ENTER);
  TextPosition after{};
  run_with_kit(pc, [&] {
    set_text_position(2, 3);
    char buffer[8] = "ab";
    open_window(4, 10, 6, 40, 0, 0x14, 0x1F);
    begin_form(0x70, 0x1F);
    define_input_field(0, 2, buffer, "*****", 'U', 1, nullptr, 0);
    read_form();
    after = text_position();
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, "AB   ");
  EXPECT_EQ(seen[0].attribute, 0x70);
  EXPECT_EQ(seen[0].cursor_row, 5);
  EXPECT_EQ(seen[0].cursor_column, 13);
  EXPECT_EQ(seen[1].text, "KB   ");
  EXPECT_EQ(seen[1].cursor_column, 14);
  EXPECT_EQ(seen[2].cursor_column, 15);
  EXPECT_EQ(after.row, 2);  // the cursor goes back where it was
  EXPECT_EQ(after.column, 3);
}

// Nonzero refuses the field. The validator gets the blank-padded text, so an empty field starts
// with a blank and not with a terminator.
int16_t refuse_blank_start(char* text) {
  return text[0] == ' ' ? 1 : 0;
}

TEST(Forms, ValidationRefusesEnterUntilTheFieldIsAccepted) {
  using namespace sim;
  sim::SimPc pc;
  // The first Enter is refused with one bell and the cursor returns to the field's start; 'x' then
  // fills it and the second Enter ends the form.
  pc.type(ENTER, ch('x'), ENTER);
  std::string result;
  int16_t code = -1;
  run_with_kit(pc, [&] {
    char buffer[8] = "";
    open_window(4, 10, 6, 40, 0, 0x14, 0x1F);
    begin_form(0x71, 0x71);
    define_input_field(0, 2, buffer, "***", 'U', 1, refuse_blank_start, 0);
    code = read_form();
    result = buffer;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(result, "X  ");
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.keys_left(), 0u);
}

TEST(Forms, TabMovesBetweenFields) {
  using namespace sim;
  sim::SimPc pc;
  // Moving to a field puts the cursor on its first position, so 'c' overwrites the 'A' typed
  // earlier and gives "C " rather than "AC".
  pc.type(ch('a'), TAB, ch('b'), SHIFT_TAB, ch('c'), ENTER);
  std::string first, second;
  run_with_kit(pc, [&] {
    char one[8] = "", two[8] = "";
    open_window(4, 10, 7, 40, 0, 0x14, 0x1F);
    begin_form(0x71, 0x71);
    define_input_field(0, 2, one, "**", 'U', 1, nullptr, 0);
    define_input_field(1, 2, two, "**", 'U', 1, nullptr, 0);
    read_form();
    first = one;
    second = two;
  });
  EXPECT_EQ(first, "C ");
  EXPECT_EQ(second, "B ");
}

}  // namespace
