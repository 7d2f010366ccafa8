/*
 * Drives the editor's key loop with scripted keys and mouse clicks and checks what each does to
 * the cursor, the global editor_state and the record file. A test queues keys and checkpoints on a
 * SimPc, and run_editor then works through them in order, so a checkpoint sees the state left by
 * the keys before it. The options callback of EditorRun sets global switches and hooks for that
 * run. What was saved is checked after the run, by comparing the whole file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/sim_pc.h"

namespace {

using editor_test::EditorRun;
using editor_test::field;
using editor_test::phone_record;
using editor_test::phone_table;
using editor_test::run_editor;
using editor_test::screen_bytes_at;
using editor_test::small_record;
using editor_test::small_records;
using editor_test::table_of;
using editor_test::uppercase;

// Down first moves to record 2, the last one. Enter there either appends record 3 (mode 1) or goes
// to field 1 of the same record (mode 0).
TEST(KeyLoop, EnterActsAsDownOrAsTabByTheMode) {
  for (const int16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, 2));
    pc.type(sim::DOWN, sim::ENTER);
    pc.checkpoint([&] {
      if (mode == 1) {
        EXPECT_EQ(editor_state.cur_record, 3u);  // appended, as Down would
        EXPECT_EQ(editor_state.record_count, 3u);
        EXPECT_EQ(editor_state.cur_field, 0);
      } else {
        EXPECT_EQ(editor_state.cur_record, 2u);
        EXPECT_EQ(editor_state.cur_field, 1);
      }
    });
    pc.type(sim::ESC);
    EditorRun run;
    run.mode = mode;
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    // The same file is right for both modes: the record appended in mode 1 was left blank, and a
    // blank appended record is cut off again on leaving.
    EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 2));
  }
}

TEST(KeyLoop, CtrlTabDoesNothing) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 2));
  std::vector<uint8_t> before;
  // Queued ahead of Ctrl-Tab, so it holds the screen as first drawn, for comparison with the one
  // after the key.
  pc.checkpoint([&] { before = pc.screen_bytes(); });
  pc.type(sim::CTRL_TAB);
  pc.checkpoint([&] {
    EXPECT_EQ(pc.screen_bytes(), before);
    EXPECT_EQ(editor_state.cur_field, 0);
    EXPECT_EQ(editor_state.moved, 0);
    EXPECT_EQ(pc.bells, 0);
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
}

// Esc, F10 and a release of either mouse button each leave the field, save and close the file.
TEST(KeyLoop, EscF10AndAMouseReleaseSaveAndLeave) {
  const struct {
    const char* what;
    std::function<void(sim::SimPc&)> leave;
  } cases[] = {
      {"Esc", [](sim::SimPc& pc) { pc.type(sim::ESC); }},
      {"F10", [](sim::SimPc& pc) { pc.type(sim::F10); }},
      {"left button", [](sim::SimPc& pc) { pc.click(pc::MOUSE_LEFT, 14, 3); }},
      {"right button", [](sim::SimPc& pc) { pc.click(pc::MOUSE_RIGHT, 14, 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_record("bob"));
    c.leave(pc);
    EditorRun run;
    // The hook turns the field to upper case when it is left. BOB in the file therefore shows two
    // things at once: that this way out ran the leave hook, and that the row was saved after it.
    run.options = [] { field_leave_hook[0] = uppercase; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("BOB"));
    EXPECT_EQ(editor_state.rec_file, nullptr);
    EXPECT_EQ(editor_state.key, KEY_END_LOOP);
  }
}

TEST(KeyLoop, WithoutAMouseDriverClicksAreNotLookedFor) {
  sim::SimPc pc;
  // With no mouse the loop has to run on the keyboard alone: Esc still ends it and the record is
  // stored unchanged.
  pc.mouse = false;
  pc.files.write("TEST.DAT", small_record("bob"));
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("bob"));
}

struct Dialled {
  std::string name, number, wait, digits;
  int calls = 0;
};
Dialled dialled;

// The buffers are copied at their full size, without looking for a terminating NUL, so the tests
// also compare the spaces that pad them. The copy goes to a global because the paging call takes
// no arguments; each test using it clears it first, or the call count would carry over.
void capture_dial_buffers() {
  dialled.name.assign(dial_name, sizeof dial_name);
  dialled.number.assign(dial_number, sizeof dial_number);
  dialled.wait.assign(dial_wait, sizeof dial_wait);
  dialled.digits.assign(dial_digits, sizeof dial_digits);
  ++dialled.calls;
}

TEST(KeyLoop, F9HandsTheRowsRawBytesToThePagingCall) {
  dialled = {};
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", phone_record("alice", "555 1234", "5", "123") +
                                  phone_record("BOB", "555,9876", "12", "42#"));
  pc.type(sim::DOWN, sim::TAB, sim::F9);
  pc.checkpoint([&] {
    EXPECT_EQ(pc.cursor_row(), 14);
    // The first field starts at column 1 and is 15 wide, and one separator column follows: 1 + 15
    // + 1 = 17.
    EXPECT_EQ(pc.cursor_column(), 17);  // put back on the second field
    EXPECT_EQ(editor_state.cur_field, 1);
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.file = "PHONE.DAT";
  run.table = phone_table();
  run.options = [] { editor_tables.page_call = capture_dial_buffers; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(dialled.calls, 1);
  EXPECT_EQ(dialled.name, "BOB            ");
  // The comma inside the number is passed on as it stands. The buffer is 35 bytes, so 8 characters
  // are followed by 27 spaces.
  EXPECT_EQ(dialled.number, "555,9876" + std::string(27, ' '));
  EXPECT_EQ(dialled.wait, "12");
  EXPECT_EQ(dialled.digits, "42#            ");
}

TEST(KeyLoop, F9OnARecordShorterThanTheBuffersStaysInsideTheRow) {
  dialled = {};
  sim::SimPc pc;
  // With opt_comma set a comma stands between the fields, so this row is five bytes: ab, the
  // comma, cd.
  pc.files.write("TEST.DAT", "ab,cd\r\n");
  pc.type(sim::F9, sim::ESC);
  EditorRun run;
  run.table = table_of({field("A", 2), field("B", 2)});
  run.options = [] {
    opt_comma = 1;
    editor_tables.page_call = capture_dial_buffers;
  };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(dialled.calls, 1);
  // The name is filled from the start of the row for the buffer's 15 bytes, not for the width of
  // field A, so it takes in all five row bytes and then spaces. The number starts at the second
  // field, offset 3, and finds only cd. The last two buffers have no field behind them and stay
  // blank.
  EXPECT_EQ(dialled.name, "ab,cd          ");
  EXPECT_EQ(dialled.number, "cd" + std::string(33, ' '));
  EXPECT_EQ(dialled.wait, "  ");
  EXPECT_EQ(dialled.digits, std::string(15, ' '));
}

TEST(KeyLoop, F9WithoutAPagingCallOnlyPutsTheCursorBack) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 1));
  pc.type(sim::F9);
  pc.checkpoint([&] { EXPECT_EQ(pc.cursor_row(), 13); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
}

TEST(KeyLoop, CodeFourWithoutCtrlAndCtrlDWhileReadOnlyDeleteNothing) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 4));
  pc.type(sim::DOWN, sim::DOWN);
  // The character is 4, the code of Ctrl-D, but the shift state is 0. The code alone must not
  // count as the delete key.
  pc.type(sim::Key{{0x20, 4, 0}});  // a 4 that arrives after Ctrl was let go
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.moved, 1);
    EXPECT_EQ(editor_state.cur_record, 3u);
  });
  pc.type(sim::CTRL_D);  // editing is off: only the window is drawn again
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 3u);
    EXPECT_EQ(pc.cursor_row(), 15);  // the cursor stays on its row
    EXPECT_EQ(screen_bytes_at(pc, 15, 1, 4), "R3  ");
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] { opt_edit = 0; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 4));
}

// The file is measured again on every pass of the key loop, unless opt_no_seek is set.
TEST(KeyLoop, FileIsMeasuredAgainOnEveryPassUnlessNoSeek) {
  for (const int16_t no_seek : {0, 1}) {
    SCOPED_TRACE(no_seek);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, 2));
    // Replaces the file under the running editor, from 2 records to 7. The next pass notices if it
    // measures again; with opt_no_seek the count stays at 2.
    pc.checkpoint([&] { pc.files.write("TEST.DAT", small_records(1, 7)); });
    pc.type(sim::DOWN);
    pc.checkpoint([&] { EXPECT_EQ(editor_state.record_count, no_seek ? 2u : 7u); });
    pc.type(sim::UP);
    pc.checkpoint([&] {
      // The counter is 15 columns: the record number right-aligned in 7, a slash, and the count
      // left-aligned in 7.
      EXPECT_EQ(screen_bytes_at(pc, 24, 64, 15), no_seek ? "      1/2      " : "      1/7      ");
    });
    pc.type(sim::ESC);
    EditorRun run;
    run.options = [no_seek] { opt_no_seek = no_seek; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
  }
}

TEST(KeyLoop, TypedCharacter254IsTextNotTheEndOfTheLoop) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_record("bob"));
  pc.type(sim::Key{{0, 254, 0}}, sim::TAB);
  // An open record file shows that the loop is still running after the character and the Tab.
  pc.checkpoint([&] { EXPECT_NE(editor_state.rec_file, nullptr); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("\xFE"
                                                    "ob"));
  // Had the loop ended at the character, Tab and Esc would still be waiting here.
  EXPECT_EQ(pc.keys_left(), 0u);
}

TEST(KeyLoop, TextTypedIntoARecordAppendedAfterCtrlEndIsSaved) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 3));
  // Ctrl-End goes to record 3, Down appends record 4 and Tab enters its second field. The text
  // there keeps the record from being cut off as blank.
  pc.type(sim::CTRL_END, sim::DOWN, sim::TAB);
  pc.type_text("new");
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3) + small_record("", "new"));
}

// Keys the key table does not name, typed while no field is being edited: an extended key up to
// 255 is typed into the field as its glyph (128 + its second code), whatever Ctrl or Alt came
// with it; one past 255 does nothing, so Ctrl-PgUp (84h, once cut to 4) deletes nothing; a
// control character other than the keys the table names is text.
TEST(KeyLoop, KeysTheTableDoesNotNameAreTypedOrDoNothing) {
  struct Case {
    const char* what;
    sim::Key key;
    const char* stored;  // the first record's key field afterwards
  };
  // F4 has code 3Eh, and 80h + 3Eh = BEh, which overwrites the R of R1. Ctrl-PgUp gives 80h + 84h
  // = 104h, past 255, so the field stays as it was. The stored strings are split after the escape
  // because the digit 1 would otherwise be read as part of the hexadecimal number.
  const Case cases[] = {
      {"F4", sim::Key{{0x3E, 0, 0}},
       "\xBE"
       "1  "},
      {"Alt-Q", sim::Key{{0x10, 0, pc::SHIFT_ALT}},
       "\x90"
       "1  "},
      {"Alt-F4", sim::Key{{0x6B, 0, pc::SHIFT_ALT}},
       "\xEB"
       "1  "},
      {"Ctrl-Left", sim::Key{{0x73, 0, pc::SHIFT_CTRL}},
       "\xF3"
       "1  "},
      {"Ctrl-PgDn", sim::Key{{0x76, 0, pc::SHIFT_CTRL}},
       "\xF6"
       "1  "},
      {"Ctrl-PgUp", sim::Key{{0x84, 0, pc::SHIFT_CTRL}}, "R1  "},
      {"Ctrl-Up", sim::Key{{0x8D, 0, pc::SHIFT_CTRL}}, "R1  "},
      {"F11", sim::Key{{0x85, 0, 0}}, "R1  "},
      {"Alt-Delete", sim::Key{{0xA3, 0, pc::SHIFT_ALT}}, "R1  "},
      {"Ctrl-A", sim::ctrl('a'),
       "\x01"
       "1  "},
      {"Ctrl-B", sim::ctrl('b'), "R1  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, 3));
    pc.type(c.key);
    // Starts as true so that the test fails if the checkpoint never runs.
    bool prompt = true;
    pc.checkpoint([&] { prompt = pc.shows("HOW MANY ROWS"); });
    pc.type(sim::TAB, sim::ESC);
    ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
    EXPECT_FALSE(prompt);
    EXPECT_EQ(pc.bells, 0);
    EXPECT_EQ(pc.printer, "");
    std::string expected = small_records(1, 3);
    // The key field is the first 4 bytes of the file; everything after it must be unchanged.
    expected.replace(0, 4, c.stored);
    EXPECT_EQ(pc.files.read("TEST.DAT"), expected);
  }
}

}  // namespace
