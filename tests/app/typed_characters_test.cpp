// Keys in the phone list, whole program: a typed character is text whatever its code, and an
// extended key that is no character does nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

using sim::phone_record;

const std::string ALICE_AND_BOB =
    phone_record("ALICE", "555 1234", "5", "123") + phone_record("BOB", "555 9876", "", "42#");

// What one run of the phone list left: the screen while the name was being typed and after it
// was left, the cursor then, the file, the modem's line.
struct Outcome {
  std::vector<uint8_t> typing_screen;
  std::vector<uint8_t> left_screen;
  int typing_row = -1, typing_column = -1, bells = -1;
  int exit_code = -1;
  size_t keys_left = 0;
  std::string phone_dat;
  std::string modem;
};

// Types `c` into ALICE's name with "a" and "b" (`c` first, so that the key loop hands it to the
// field editor, or second, inside the edit), leaves the field with Tab and the list with Esc.
Outcome type_into_name(uint8_t c, bool first) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  Outcome out;
  const sim::Key typed = sim::ch(static_cast<char>(c));
  if (first) {
    pc.type(typed, 'a', 'b');
  } else {
    pc.type('a', typed, 'b');
  }
  pc.checkpoint([&] {
    out.typing_screen = pc.screen_bytes();
    out.typing_row = pc.cursor_row();
    out.typing_column = pc.cursor_column();
  });
  pc.type(sim::TAB);
  pc.checkpoint([&] {
    out.left_screen = pc.screen_bytes();
    out.bells = pc.bells;
  });
  pc.type(sim::ESC);
  try {
    out.exit_code = sim::run_pagedial(pc);
  } catch (const sim::Stalled&) {  // waiting for keys that never come, say in a prompt
  }
  out.keys_left = pc.keys_left();
  out.phone_dat = pc.files.read("PHONE.DAT");
  out.modem = pc.com(2).sent_text();
  return out;
}

// The screen with the cell of the first data row at `column` holding `c`.
std::vector<uint8_t> with_cell(std::vector<uint8_t> screen, int column, uint8_t c) {
  screen.at((13 * 80 + column) * 2) = c;
  return screen;
}

// Every character from 80h to FEh is stored as itself and moves the cursor on, exactly as "~"
// does (which sorts after BOB as they all do); only a-z are turned to upper case when the field
// is left. None of them pages, prints, saves, moves between fields or records, or deletes.
TEST(TypedCharacters, EveryCharacterFrom80hToFEhIsTextInAField) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "typed first" : "typed inside the edit");
    const int column = first ? 1 : 2;  // the frame is column 0
    const Outcome plain = type_into_name('~', first);
    ASSERT_EQ(plain.exit_code, EXIT_OK);
    const std::string name = first ? "~ABCE" : "A~BCE";
    const std::string alice = phone_record(name, "555 1234", "5", "123");
    const std::string bob = phone_record("BOB", "555 9876", "", "42#");
    ASSERT_EQ(plain.phone_dat, first ? bob + alice : alice + bob);
    const size_t stored_at = plain.phone_dat.find(name) + (first ? 0 : 1);
    ASSERT_EQ(plain.typing_screen.at((13 * 80 + column) * 2), '~');
    ASSERT_EQ(plain.modem.find("AT"), std::string::npos);
    for (int c = 0x80; c <= 0xFE; ++c) {
      SCOPED_TRACE(testing::Message() << "character " << std::hex << c);
      const auto byte = static_cast<uint8_t>(c);
      const Outcome typed = type_into_name(byte, first);
      std::string expected_file = plain.phone_dat;
      expected_file[stored_at] = static_cast<char>(c);
      EXPECT_EQ(typed.exit_code, EXIT_OK);
      EXPECT_EQ(typed.keys_left, 0u);
      EXPECT_EQ(typed.phone_dat, expected_file);
      EXPECT_EQ(typed.modem, plain.modem);  // nothing beyond what start-up sends
      EXPECT_EQ(typed.typing_row, plain.typing_row);
      EXPECT_EQ(typed.typing_column, plain.typing_column);
      EXPECT_EQ(typed.bells, plain.bells);
      EXPECT_TRUE(typed.typing_screen == with_cell(plain.typing_screen, column, byte));
      EXPECT_TRUE(typed.left_screen == with_cell(plain.left_screen, column, byte));
    }
  }
}

// Extended keys whose second code is 80h or more: Ctrl-Up, Ctrl-Down, Alt-Left, Alt-Delete,
// F11, F12.
const std::vector<sim::Key> NO_CHARACTER_KEYS = {
    sim::Key{{0x8D, 0, pc::SHIFT_CTRL}},
    sim::Key{{0x91, 0, pc::SHIFT_CTRL}},
    sim::Key{{0x9B, 0, pc::SHIFT_ALT}},
    sim::Key{{0xA3, 0, pc::SHIFT_ALT}},
    sim::Key{{0x85, 0, 0}},
    sim::Key{{0x86, 0, 0}},
};

void type_no_character_keys(sim::SimPc& pc) {
  for (const sim::Key& key : NO_CHARACTER_KEYS) pc.type(key);
}

// Typed as the first key on the number, inside an edit of the digits and in the digits prompt,
// they change nothing: F9 sends one dial command with one "#".
TEST(TypedCharacters, KeysThatAreNoCharacterChangeNoFieldAndDialNothingExtra) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  pc.type(sim::TAB);
  type_no_character_keys(pc);
  pc.type(sim::TAB, sim::TAB, '1');  // the digits, their first character typed over itself
  type_no_character_keys(pc);
  std::string row;
  pc.checkpoint([&] { row = pc.row(13); });
  pc.type(sim::F9);
  type_no_character_keys(pc);
  pc.type(sim::ENTER, sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(pc.keys_left(), 0u);
  EXPECT_EQ(pc.com(2).sent_text(), "\rATDT555 1234,,,123            #\r+++");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), ALICE_AND_BOB);
  EXPECT_NE(row.find("║ALICE          │555 1234                           │5         │123"),
            std::string::npos)
      << row;
  EXPECT_EQ(pc.bells, 0);
}

}  // namespace
