/*
 * Runs the record editor on a simulated PC and checks, cell by cell, the characters and colour
 * attributes it leaves on the screen. Each test first writes a data file and queues keys and
 * checkpoints, and only then does run_editor play them in order, so a checkpoint sees the screen
 * as the keys before it left it. The closing Esc ends the run, which must return 0. Values
 * captured in a checkpoint are compared after that. Settings and hooks are globals, set through
 * the run's options callback.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/golden.h"
#include "tests/sim/sim_pc.h"

namespace {

using editor_test::EditorRun;
using editor_test::field;
using editor_test::phone_record;
using editor_test::phone_table;
using editor_test::run_editor;
using editor_test::screen_bytes_at;
using editor_test::table_of;

// Pairs the phone table with PHONE.DAT. Tests that use a plain EditorRun write TEST.DAT instead,
// so the file a test writes must match the run it starts.
EditorRun phone_run() {
  EditorRun run;
  run.file = "PHONE.DAT";
  run.table = phone_table();
  return run;
}

// Other tests lean on these values: the count of three gives the counter 1/3, and BOB leaves the
// fourth character of the name blank for the leave hook to fill.
std::string three_contacts() {
  return phone_record("ALICE", "555 1234", "5", "123") +
         phone_record("BOB", "555 9876", "", "42#") +
         phone_record("CAROL", "1 800 555 0000", "12", "");
}

TEST(EditorDrawing, PhoneListWindowMatchesItsLayout) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", three_contacts());
  std::string screen;
  pc.checkpoint([&] { screen = sim::screen_with_attributes(pc); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, phone_run()).returned, 0);
  EXPECT_TRUE(sim::matches_golden("editor_phone_list", screen));
}

// Screen rows from the top: 9 is the upper border, 10 the NO EDIT line, 11 the headings, 12 the
// rule, 13 to 21 the data, 22 the lower border and 24 the status line.
TEST(EditorDrawing, PhoneListHeadingsFrameStatusAndCounter) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", three_contacts());
  pc.checkpoint([&] {
    const std::string heading = std::string("Name") + std::string(11, ' ') + "\xB3" +
                                "Number to Dial" + std::string(21, ' ') + "\xB3" + "Wait Secs." +
                                "\xB3" + "Numbers to send";
    // Guards the expected text itself: cells of 15, 35, 10 and 15 plus three separators make 78,
    // the room between the borders in columns 0 and 79. No room remains for a separator after the
    // last field.
    ASSERT_EQ(heading.size(), 78u);
    EXPECT_EQ(screen_bytes_at(pc, 11, 1, 78), heading);
    // Nothing is read-only: blanks over every cell.
    EXPECT_EQ(screen_bytes_at(pc, 10, 1, 78), std::string(15, ' ') + "\xB3" + std::string(35, ' ') +
                                                  "\xB3" + std::string(10, ' ') + "\xB3" +
                                                  std::string(15, ' '));
    const std::string rule = std::string(15, '\xCD') + "\xD8" + std::string(35, '\xCD') + "\xD8" +
                             std::string(10, '\xCD') + "\xD8" + std::string(15, '\xCD');
    EXPECT_EQ(screen_bytes_at(pc, 12, 1, 78), rule);
    EXPECT_EQ(screen_bytes_at(pc, 9, 0, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(screen_bytes_at(pc, 22, 0, 80), "\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int r = 10; r <= 21; ++r) {
      EXPECT_EQ(pc.character(r, 0), 0xBA);
      EXPECT_EQ(pc.character(r, 79), 0xBA);
    }
    // A data row: the cells cut at the frame, no filler; the wait cell is 2 characters + 8 blanks.
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 78),
              "ALICE          \xB3"
              "555 1234                           \xB3"
              "5         \xB3"
              "123            ");
    const std::string status =
        " HIT (F1) FOR HELP ON EDITING KEYS  (F9) CALL       (F2) print                  ";
    // Only 64 columns are compared because the counter is drawn over the rest of the status text.
    EXPECT_EQ(screen_bytes_at(pc, 24, 0, 64), status.substr(0, 64));
    EXPECT_EQ(status.find("(F9)"), 36u);
    EXPECT_EQ(status.find("(F2)"), 52u);
    // The slash stands in column 71, so a one-digit record number lands in column 70.
    EXPECT_EQ(screen_bytes_at(pc, 24, 64, 15), "      1/3      ");
    EXPECT_EQ(pc.attribute(24, 0), 0x70);  // frame colours: 0 on 7
    EXPECT_EQ(pc.cursor_row(), 13);        // on the first data row's first cell
    EXPECT_EQ(pc.cursor_column(), 1);
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, phone_run()).returned, 0);
}

TEST(EditorDrawing, ZebraSwapsOddRowsAndMonochromeDoesNot) {
  for (const char mono : {' ', 'M'}) {
    SCOPED_TRACE(mono);
    sim::SimPc pc;
    pc.files.write("PHONE.DAT", three_contacts());
    pc.checkpoint([&] {
      const uint8_t normal = 0x4F;   // 15 on 4
      // The background sits in the high four bits, but the top one normally means blinking, so 15
      // is cut to 7 when it becomes the background: 7 * 16 + 4 = 0x74.
      const uint8_t swapped = 0x74;  // 4 on 15 AND 7
      // Covers all nine data rows though the file holds three records, so rows without a record
      // must be striped too.
      for (int row = 0; row < 9; ++row) {
        const uint8_t want = (mono == ' ' && row % 2 == 1) ? swapped : normal;
        EXPECT_EQ(pc.attribute(13 + row, 1), want) << "row " << row;
        // Column 16 follows the 15-wide name, and separators keep the frame colours on swapped
        // rows as well.
        EXPECT_EQ(pc.attribute(13 + row, 16), 0x70) << "separator of row " << row;
      }
    });
    pc.type(sim::ESC);
    EditorRun run = phone_run();
    run.options = [mono] { editor_state.mono_flag = mono; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
  }
}

TEST(EditorDrawing, RedrawnCursorRowKeepsItsZebraColours) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", three_contacts());
  uint8_t before = 0;
  pc.type(sim::DOWN);
  pc.checkpoint([&] { before = pc.attribute(14, 1); });
  pc.type(sim::TAB);  // the leave hook stores the field: only the cursor's row is drawn again
  pc.checkpoint([&] {
    EXPECT_EQ(pc.attribute(14, 1), before);
    EXPECT_EQ(screen_bytes_at(pc, 14, 1, 4), "BOB!");
  });
  pc.type(sim::ESC);
  EditorRun run = phone_run();
  // The "!" proves that the row really was drawn again; without it, equal colours could just mean
  // that nothing had been touched.
  run.options = [] { field_leave_hook[0] = [](char* text) { text[3] = '!'; }; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(before, 0x74);
}

// Cells of 4 and 6 leave room, so the last field gets its separator in column 12 and filler runs
// from column 13 to 78: CEh in data rows, the double line in the rule, blanks in the headings.
TEST(EditorDrawing, NarrowTableShowsLastSeparatorAndFiller) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_records(1, 2));
  std::string screen;
  pc.checkpoint([&] {
    screen = pc.screen_text();
    EXPECT_EQ(screen_bytes_at(pc, 11, 1, 15), "Key \xB3Value \xB3   ");
    EXPECT_EQ(screen_bytes_at(pc, 12, 1, 14),
              "\xCD\xCD\xCD\xCD\xD8\xCD\xCD\xCD\xCD\xCD\xCD\xD8\xCD\xCD");
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 14), "R1  \xB3      \xB3\xCE\xCE");
    EXPECT_EQ(pc.character(13, 78), 0xCE);
    EXPECT_EQ(pc.attribute(13, 20), 0x70);
    EXPECT_EQ(pc.character(12, 78), 0xCD);
    EXPECT_EQ(pc.character(11, 78), ' ');
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_TRUE(sim::matches_golden("editor_narrow_table", screen));
}

// A cell is as wide as the longer of its data and its name: 2 wide but named "Longname" gives 8
// cells, so "NO EDIT" fits with one blank, while a cell of 5 cuts it to "NO ED". With opt_edit at
// 0 even an editable field is marked.
TEST(EditorDrawing, ReadOnlyFieldsAreMarkedNoEditCutToTheirWidth) {
  struct Case {
    const char* what;
    int16_t width;
    const char* name;
    int16_t opt_edit;
    bool no_edit;
    std::string line;  // the NO EDIT line over the first cell and its separator
  };
  const Case cases[] = {
      {"5 wide, 3-letter name", 5, "Abc", 1, true, "NO ED\xB3"},
      {"wider than the text", 10, "Abc", 1, true, "NO EDIT   \xB3"},
      {"name wider than data", 2, "Longname", 1, true, "NO EDIT \xB3"},
      {"editable", 5, "Abc", 1, false, "     \xB3"},
      {"editing turned off", 5, "Abc", 0, false, "NO ED\xB3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::string line;
    pc.checkpoint([&] { line = screen_bytes_at(pc, 10, 1, static_cast<int>(c.line.size())); });
    pc.type(sim::ESC);
    EditorRun run;
    run.table = table_of({field(c.name, c.width), field("Other", 3)});
    run.table[0].no_edit = c.no_edit ? 1 : 0;
    run.options = [&c] { opt_edit = c.opt_edit; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(line, c.line);
  }
}

TEST(EditorDrawing, RowHoldingNoRecordShowsTheEmptyTemplate) {
  // The literal is split after \x1A because B and C are hex digits and would otherwise be read as
  // part of the escape.
  sim::SimPc pc;
  // A record that starts with Ctrl-Z counts as none: it shows as the empty record, picture and all.
  pc.files.write("TEST.DAT",
                 "\x1A"
                 "BC12/25/99\r\n");
  std::string cells;
  pc.checkpoint([&] { cells = screen_bytes_at(pc, 13, 1, 15); });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("Nam", 3), field("Date", 8, 'D')});
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(cells, "   \xB3  /  /  \xB3\xCE\xCE");
}

TEST(EditorDrawing, CounterShowsRecordAndCount) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_records(1, 12));
  std::string counter;
  pc.type(sim::DOWN, sim::DOWN);
  pc.checkpoint([&] { counter = screen_bytes_at(pc, 24, 64, 16); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(counter, "      3/12      ");
}

// Numbers of any size stay whole inside the status row, and a shorter counter after a longer one
// leaves nothing of it behind.
TEST(EditorDrawing, CounterOfAnySizeStaysWholeOnTheRow) {
  // The slash stays in column 71 while the count has up to 8 digits, which then end in column 79.
  // Longer counts push it left: 9 digits put it in 70, 10 in 69, and the record number then covers
  // the end of "print". The closing 7/9 checks that the covered letters come back.
  const struct {
    uint32_t record, count;
    const char* tail;  // the status row from column 52
  } cases[] = {
      {3, 12, "(F2) print        3/12      "},
      {5, 15561475, "(F2) print        5/15561475"},
      {15561475, 15561475, "(F2) print 15561475/15561475"},
      {123456789, 123456789, "(F2) prin123456789/123456789"},
      {4294967295u, 4294967295u, "(F2) pr4294967295/4294967295"},
      {7, 9, "(F2) print        7/9       "},
  };
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_records(1, 12));
  std::vector<std::string> shown;
  pc.checkpoint([&] {
    auto& e = editor_state;
    const uint32_t record = e.cur_record, count = e.record_count;
    for (const auto& c : cases) {
      e.cur_record = c.record;
      e.record_count = c.count;
      draw_counter();
      shown.push_back(screen_bytes_at(pc, 24, 52, 28));
    }
    // The true numbers must be back before the editor resumes, since it handles the Esc with this
    // same state.
    e.cur_record = record;
    e.record_count = count;
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  // Also shows that the checkpoint ran, and keeps the index below within both lists.
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].tail) << cases[i].record;
}

// The window has 78 cells for a field of 100; an uncut row would run over the right border in
// column 79.
TEST(EditorDrawing, FieldWiderThanTheWindowIsCutAtTheFrame) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", std::string(100, 'w') + "\r\n");
  std::string row;
  pc.checkpoint([&] { row = screen_bytes_at(pc, 13, 0, 80); });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("Wide", 100)});
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(row, "\xBA" + std::string(78, 'w') + "\xBA");
}

// The colours the application chose: the frame, headings, separators and status line in
// opt_frame_fg on opt_frame_bg; each field's cells in its own colours (15 on 4 when it gives
// none), swapped on every second row; the field being edited in opt_cur_fg on opt_cur_bg.
TEST(EditorDrawing, CustomColourPairsAndTheFrameColours) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_records(1, 3));
  const uint8_t frame = 0x1E;  // 14 on 1
  pc.checkpoint([&] {
    EXPECT_EQ(pc.attribute(9, 0), frame) << "frame";
    EXPECT_EQ(pc.attribute(11, 1), frame) << "headings";
    EXPECT_EQ(pc.attribute(13, 5), frame) << "separator";
    EXPECT_EQ(pc.attribute(13, 20), frame) << "filler";
    EXPECT_EQ(pc.attribute(24, 0), frame) << "status line";
    EXPECT_EQ(pc.attribute(24, 64), frame) << "counter";
    EXPECT_EQ(pc.attribute(13, 1), 0x52) << "the key's own colours, 2 on 5";
    EXPECT_EQ(pc.attribute(13, 6), 0x4F) << "no colours given: 15 on 4";
    // The key's 2 on 5 becomes 5 on 2, which is 0x25.
    EXPECT_EQ(pc.attribute(14, 1), 0x25) << "swapped on the second row";
  });
  // Tab moves to the second field, whose first cell is column 6, and the typed character starts
  // the edit that brings up the cursor colours.
  pc.type(sim::TAB, 'x');
  pc.checkpoint([&] { EXPECT_EQ(pc.attribute(13, 6), 0x63) << "being edited: 3 on 6"; });
  pc.type(sim::ESC);
  EditorRun run;
  run.table[0].fg = 2;
  run.table[0].bg = 5;
  run.options = [] {
    opt_frame_fg = 14;
    opt_frame_bg = 1;
    opt_cur_fg = 3;
    opt_cur_bg = 6;
  };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
}

}  // namespace
