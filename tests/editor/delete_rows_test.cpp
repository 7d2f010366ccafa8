// Ctrl-D: deleting runs of records, driven through the editor with typed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/stepped_faults.h"

namespace {

using editor_test::EditorSession;

// Wider than the longest name used, so each expected record carries blanks up to the full field.
constexpr int NAME_WIDTH = 10;

// A record of the one-column table, without its line end.
std::string padded(const std::string& text) {
  return sim::padded(text, NAME_WIDTH);
}

// Builds a list of records from the numbers they were first written with, so a gap in the numbers
// stands for deleted records: {1, 2, 3, 7} means 4 to 6 are gone.
std::vector<std::string> numbered(std::initializer_list<int> numbers) {
  std::vector<std::string> records;
  for (int n : numbers) records.push_back(padded(sim::numbered("R", n)));
  return records;
}

// Ten records "R1" to "R10" in the phone list's window of nine rows.
struct TenRecords {
  EditorSession editor{{{"Name", NAME_WIDTH}}};

  // What the editor shows and holds once a deletion is done, taken before the editor is left.
  struct After {
    // Records count from 1 in cur_record and from 0 in this vector.
    std::vector<std::string> records;
    std::string first_row;
    uint32_t cur_record = 0;
    uint32_t window_first_record = 0;
    std::string counter;
  };

  TenRecords() { editor.write_numbered(10); }
  // Presses Down one time less than `record`, so the number is right only while the cursor is on
  // record 1. From record 2, go_to_record(3) lands on record 4.
  void go_to_record(int record) {
    for (int i = 1; i < record; ++i) editor.pc.type(sim::DOWN);
  }
  // Only queues the keys; the deletion happens once the editor runs. An empty `typed` answers the
  // question with Enter alone.
  void delete_count(const std::string& typed) {
    editor.pc.type(sim::CTRL_D);
    editor.pc.type_text(typed);
    editor.pc.type(sim::ENTER);
  }
  // Queues a snapshot at this point of the typing, so call it after delete_count() and before the
  // Esc that leaves. `after` is held by reference and must outlive the run.
  void look(After& after) {
    editor.pc.checkpoint([this, &after] {
      after.records = editor.records();
      after.first_row = editor.text_at(editor.first_data_row(), 1, NAME_WIDTH);
      after.cur_record = editor_state.cur_record;
      after.window_first_record = editor_state.window_first_record;
      after.counter = editor.text_at(24, 64, 15);
    });
  }
};

TEST(DeleteRows, CountsFromTheCursorOnAndStopsAtTheLastRecord) {
  struct Case {
    const char* name;
    int cursor;
    const char* typed;
    std::vector<std::string> records;
    uint32_t current;
    const char* counter;
  };
  // Deleting everything leaves one blank record, counted as 1/1, not an empty list.
  const std::vector<std::string> one_empty = {padded("")};
  // A count too large takes what is left: 50 from record 8 removes 8 to 10, and the cursor falls
  // back to record 7. The big numbers would show a wrap: 4294967297 cut to 32 bits is 1 and would
  // delete record 3 alone, and record 3 plus 4294967295 overflows a 32-bit sum.
  const std::vector<Case> cases = {
      {"three from record 4", 4, "3", numbered({1, 2, 3, 7, 8, 9, 10}), 4, "      4/7      "},
      {"more than are left from record 8", 8, "50", numbered({1, 2, 3, 4, 5, 6, 7}), 7,
       "      7/7      "},
      {"frame glyphs after the number", 4, "3\xC4\xC3", numbered({1, 2, 3, 7, 8, 9, 10}), 4,
       "      4/7      "},
      {"blanks and a sign before the number", 2, "  +2 rows", numbered({1, 4, 5, 6, 7, 8, 9, 10}),
       2, "      2/8      "},
      {"the largest 32-bit count", 3, "4294967295", numbered({1, 2}), 2, "      2/2      "},
      {"a count past 32 bits", 3, "4294967297", numbered({1, 2}), 2, "      2/2      "},
      {"a count of twenty digits", 3, "99999999999999999999", numbered({1, 2}), 2,
       "      2/2      "},
      {"everything from record 1", 1, "10", one_empty, 1, "      1/1      "},
      {"more than everything from record 1", 1, "4294967295", one_empty, 1, "      1/1      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TenRecords ten;
    TenRecords::After after;
    ten.go_to_record(c.cursor);
    ten.delete_count(c.typed);
    ten.look(after);
    ten.editor.pc.type(sim::ESC);
    EXPECT_EQ(ten.editor.run(), 0);
    EXPECT_EQ(after.records, c.records);
    EXPECT_EQ(after.cur_record, c.current);
    // The window starts at the current record after a deletion, even where all the records left
    // would fit in its nine rows.
    EXPECT_EQ(after.window_first_record, c.current);
    EXPECT_EQ(after.first_row, c.records[c.current - 1]);  // the current record on the top row
    EXPECT_EQ(after.counter, c.counter);
  }
}

TEST(DeleteRows, AsksInABoxWithTheCursorAfterTheQuestion) {
  TenRecords ten;
  std::vector<std::string> box;
  int cursor_row = -1;
  int cursor_column = -1;
  uint8_t attribute = 0;
  ten.editor.pc.type(sim::CTRL_D);
  ten.editor.pc.checkpoint([&] {
    // 33 columns are the 31 of the rule and its two corners.
    for (int row = 12; row <= 14; ++row) box.push_back(ten.editor.text_at(row, 5, 33));
    cursor_row = ten.editor.pc.cursor_row();
    cursor_column = ten.editor.pc.cursor_column();
    attribute = ten.editor.pc.attribute(13, 10);
  });
  // Enter on the empty answer closes the box without deleting, so that Esc then leaves the editor.
  ten.editor.pc.type(sim::ENTER, sim::ESC);
  EXPECT_EQ(ten.editor.run(), 0);
  const std::string rule(31, '\xC4');
  EXPECT_EQ(box, (std::vector<std::string>{"\xDA" + rule + "\xBF",
                                           "\xB3 HOW MANY ROWS TO DELETE ?     \xB3",
                                           "\xC0" + rule + "\xD9"}));
  EXPECT_EQ(cursor_row, 13);
  // The box starts at column 5 and its text at 6, which puts the question mark at 31; one blank
  // follows it, and the typing begins at 33.
  EXPECT_EQ(cursor_column, 33);
  EXPECT_EQ(attribute, 0x07);
}

TEST(DeleteRows, NothingButANumberAboveZeroDeletes) {
  for (const char* typed : {"", "0", "-3", "abc", "  "}) {
    SCOPED_TRACE(std::string("typed \"") + typed + "\"");
    TenRecords ten;
    // Read before the run, as the contents that must survive it.
    const std::string file = ten.editor.file();
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    std::string on_disk;
    // Taken before Ctrl-D, so comparing the whole screen also shows that the question box is gone
    // and what lay under it is back.
    ten.editor.pc.checkpoint([&] { before = ten.editor.pc.screen_bytes(); });
    ten.delete_count(typed);
    ten.editor.pc.checkpoint([&] {
      after = ten.editor.pc.screen_bytes();
      on_disk = ten.editor.file();
    });
    ten.editor.pc.type(sim::ESC);
    EXPECT_EQ(ten.editor.run(), 0);
    EXPECT_EQ(after, before);
    // Compared both before and after Esc, so a write by the refused deletion can't be hidden by
    // the save on leaving.
    EXPECT_EQ(on_disk, file);
    EXPECT_EQ(ten.editor.file(), file);
  }
}

TEST(DeleteRows, AnEditMadeBeforeCtrlDReachesTheRecordsNewPlace) {
  TenRecords ten;
  TenRecords::After after;
  ten.go_to_record(8);
  // Typed over the R, which turns "R8" into "x8". Four times Up then puts the cursor on record 4.
  ten.editor.pc.type('x');
  for (int i = 0; i < 4; ++i) ten.editor.pc.type(sim::UP);
  ten.delete_count("3");
  ten.look(after);
  ten.editor.pc.type(sim::ESC);
  EXPECT_EQ(ten.editor.run(), 0);
  std::vector<std::string> expected = numbered({1, 2, 3, 7, 8, 9, 10});
  // Records 4 to 6 go, so the eighth record, index 7, moves to index 4.
  expected[4] = padded("x8");
  EXPECT_EQ(after.records, expected);
  EXPECT_EQ(ten.editor.records(), expected);
}

// Every file operation of a deletion failing in turn, once and from then on: the file holds its
// old or its new records whole, the failure is shown, and an edit made in the window before
// Ctrl-D is saved with the rest either way.
TEST(DeleteRows, AFailureAtAnyStepLosesNothing) {
  // Three states of the file: `untouched` while the edit is only in the window, `before` once Esc
  // has saved that edit after a failed deletion, and `deleted`, where the deletion wrote the edit
  // along with the rest.
  std::vector<std::string> before = numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  before[1] = padded("x2");
  std::vector<std::string> deleted = numbered({1, 2, 3, 7, 8, 9, 10});
  deleted[1] = padded("x2");
  const std::vector<std::string> untouched = numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  sim::step_file_faults([&](const sim::FaultStep& step) {
    TenRecords ten;
    sim::SimPc& pc = ten.editor.pc;
    ten.go_to_record(2);
    pc.type('x');
    ten.go_to_record(3);  // two more records down: the cursor on record 4
    pc.type(sim::CTRL_D, '3');
    // Armed after the digit and just before Enter, so the operations of start-up don't use up the
    // fault.
    pc.checkpoint([&] { sim::arm_file_fault(step); });
    pc.type(sim::ENTER);
    bool fired = false;
    bool done = false;
    pc.checkpoint([&] {
      // The fault is collected before Esc, whose save has to succeed for the final comparison.
      fired = sim::take_file_fault();
      const std::vector<std::string> on_disk = ten.editor.records();
      // Judged by the file, not by `fired`: a fault may be met although the deletion still goes
      // through.
      done = on_disk == deleted;
      if (!done) {
        EXPECT_EQ(on_disk, untouched);
        EXPECT_EQ(ten.editor.text_at(17, 5, 29), " ERROR IN DELETING FROM FILE ");
        pc.type(' ');  // closes the message
      }
      // The remaining keys are queued from inside the checkpoint because they depend on the
      // outcome: the message needs a key of its own, which would otherwise go to the list.
      pc.checkpoint([&] {
        // After a deletion the window starts at record 4, so record 2 would be two rows above it
        // and isn't checked; after a failure the window still starts at record 1, with record 2 on
        // its second row.
        const int row = ten.editor.first_data_row() + (done ? -2 : 1);  // record 2 on screen
        if (row >= ten.editor.first_data_row()) {
          EXPECT_EQ(ten.editor.text_at(row, 1, NAME_WIDTH), padded("x2"));
        }
      });
      pc.type(sim::ESC);
    });
    EXPECT_EQ(ten.editor.run(), 0);
    EXPECT_EQ(ten.editor.records(), done ? deleted : before);
    // Tells the stepping whether this step's fault was met at all.
    return fired;
  });
}

// The whole program: a name typed over the first contact, the second contact deleted, the list
// saved and sorted.
TEST(DeleteRows, InThePhoneList) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", sim::phone_record("ZED") + sim::phone_record("AMY"));
  // "bob" covers all three letters of ZED, and Down leaves the field before AMY is deleted.
  pc.type('b', 'o', 'b', sim::DOWN, sim::CTRL_D, '1', sim::ENTER, sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), 0);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), sim::phone_record("BOB"));
}

}  // namespace
