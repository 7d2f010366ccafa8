/*
 * Checks how the editor moves its window of rows over the record file: by line, by page, to either
 * end, and past the end, where a record is appended. Keys and checkpoints are queued first and run
 * in order by run_editor, so the checks can compare editor_state, the screen and the file in the
 * middle of a run. Many checkpoints also call expect_window_invariant, and the file is compared
 * again after leaving, when edits must be stored and blank appended records gone. Window size,
 * limits and hooks come from EditorRun.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/sim_pc.h"
#include "tests/sim/stepped_faults.h"

namespace {

using editor_test::EditorRun;
using editor_test::expect_window_invariant;
using editor_test::row_text;
using editor_test::run_editor;
using editor_test::screen_bytes_at;
using editor_test::small_record;
using editor_test::small_records;
using editor_test::uppercase;

constexpr int RECORD = 12;  // the small table's records: 4 + 6 + CR LF

std::string blank_small_record() {
  return small_record("");
}

// The division drops a partial record at the end, so only whole records are counted. It holds only
// for files with the small table's 12-byte records.
uint32_t records_on_disk(const sim::SimPc& pc, const std::string& name = "TEST.DAT") {
  return static_cast<uint32_t>(pc.files.read(name).size() / RECORD);
}

TEST(Paging, UpOnTheFirstRecordOnlyLeavesTheField) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 3));
  // Static, so that the hook's lambda can count in it without a capture; it is set back to 0
  // because a static keeps its value if the test runs again.
  static int leaves;
  leaves = 0;
  std::vector<uint8_t> before;
  pc.checkpoint([&] { before = pc.screen_bytes(); });
  pc.type(sim::UP);
  pc.checkpoint([&] {
    // Read before Esc, which leaves the field once more.
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(editor_state.cur_record, 1u);
    EXPECT_EQ(editor_state.window_first_record, 1u);
    EXPECT_EQ(pc.screen_bytes(), before);
    EXPECT_EQ(pc.bells, 0);
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] { field_leave_hook[0] = [](char*) { ++leaves; }; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
}

TEST(Paging, OneRowWindowPagesNothingAndScrollsByRecord) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 3));
  // A page is one record less than the window has rows, so with a single row it is a move of 0
  // records. Down and Up still scroll, each bringing its record into row 13.
  pc.type(sim::PGDN);
  pc.checkpoint([&] { EXPECT_EQ(editor_state.cur_record, 1u); });
  pc.type(sim::PGUP);
  pc.checkpoint([&] { EXPECT_EQ(editor_state.cur_record, 1u); });
  pc.type(sim::DOWN, sim::DOWN);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 3u);
    EXPECT_EQ(editor_state.window_first_record, 3u);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "R3  ");
    expect_window_invariant();
  });
  pc.type(sim::UP);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 2u);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "R2  ");
    expect_window_invariant();
  });
  pc.type(sim::ESC);
  EditorRun run;
  // The first record row is 13 and the last is the one above the bottom, so 14 leaves one row.
  run.bottom = 14;
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3));
}

TEST(Paging, DownPastTheEndAppendsAnEmptyRecord) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 3));
  pc.type(sim::DOWN, sim::DOWN, sim::DOWN);
  pc.checkpoint([&] {
    // The blank record is already in the file when Down has appended it, not first written on
    // leaving.
    EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3) + blank_small_record());
    EXPECT_EQ(editor_state.cur_record, 4u);
    EXPECT_EQ(editor_state.record_count, 4u);
    EXPECT_EQ(row_text(3), std::string(10, ' '));
    // Record 4 is the fourth row of the window: 13 + 3 = 16.
    EXPECT_EQ(pc.cursor_row(), 16);
    expect_window_invariant();
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  // Left blank, the new record is cut off again.
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3));
}

// A partial record after the last whole one stays the file's last bytes: a record appended moves
// it on, and one appended and left blank is cut, the partial record staying.
TEST(Paging, PartialRecordAtTheEndIsNoRecordAndStaysLast) {
  const std::string partial = "PART\xff\x00";  // half a record, odd bytes included
  struct Case {
    const char* what;
    std::vector<sim::Key> keys;
    std::string file_after;
  };
  // The second Down stands on record 2, the last whole one, and so appends. The new record takes
  // the place where the partial one began, and the partial one must follow it. In the last case
  // nothing is typed, so the cut has to remove the record in the middle and bring the partial one
  // back to its old place.
  const Case cases[] = {
      {"left at once: the file is kept as it was", {}, small_records(1, 2) + partial},
      {"a record appended past the end goes before the partial one",
       {sim::DOWN, sim::DOWN, sim::ch('X')},
       small_records(1, 2) + small_record("X") + partial},
      {"a record appended and left blank is cut",
       {sim::DOWN, sim::DOWN},
       small_records(1, 2) + partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, 2) + partial);
    pc.checkpoint([&] {
      EXPECT_EQ(editor_state.record_count, 2u);
      EXPECT_EQ(screen_bytes_at(pc, 24, 64, 15), "      1/2      ");
      EXPECT_EQ(row_text(2), std::string(10, ' '));  // shown as the empty record
    });
    for (const sim::Key& key : c.keys) pc.type(key);
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), c.file_after);
  }
}

TEST(Paging, BlankRowRefusalKeepsTheFileFromGrowingBlankRecords) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 2));
  pc.type(sim::DOWN, sim::DOWN);  // onto record 2, then one blank record appended
  pc.checkpoint([&] { EXPECT_EQ(records_on_disk(pc), 3u); });
  pc.type(sim::DOWN);  // refused: the row is still blank
  pc.checkpoint([&] {
    // Bells add up over the run: the refused Down rings the first and the refused PgDn the second.
    EXPECT_EQ(pc.bells, 1);
    EXPECT_EQ(editor_state.cur_record, 3u);
    EXPECT_EQ(records_on_disk(pc), 3u);
    expect_window_invariant();
  });
  pc.type(sim::PGDN);  // refused at its first step, still redrawn
  pc.checkpoint([&] {
    EXPECT_EQ(pc.bells, 2);
    EXPECT_EQ(editor_state.cur_record, 3u);
    EXPECT_EQ(records_on_disk(pc), 3u);
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] { opt_skip_blank = 1; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 2));
}

TEST(Paging, RecordLimitStopsDownAndPageDown) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 5));
  // PgDn goes record by record: it reaches record 2, is refused record 3 by the limit, and rings
  // once. It does not give up the whole page because part of it is out of reach.
  pc.type(sim::PGDN);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 2u);
    EXPECT_EQ(pc.bells, 1);
    expect_window_invariant();
  });
  pc.type(sim::DOWN);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 2u);
    EXPECT_EQ(pc.bells, 2);
  });
  pc.type(sim::CTRL_END);  // not limited
  pc.checkpoint([&] { EXPECT_EQ(editor_state.cur_record, 5u); });
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] { opt_max_records = 2; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 5));
}

TEST(Paging, PageDownAndUpMoveNineRecordsInATenRowWindow) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 40));
  // Three Downs reach record 4. PgDn then adds 9, giving 13, and the window scrolls just far
  // enough to put it on the bottom row, so the top record is 13 - 9 = 4.
  pc.type(sim::DOWN, sim::DOWN, sim::DOWN);  // the cursor on row 4
  pc.type(sim::PGDN);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 13u);
    EXPECT_EQ(editor_state.window_first_record, 4u);
    EXPECT_EQ(pc.cursor_row(), 7 + 9);  // the bottom row
    EXPECT_EQ(screen_bytes_at(pc, 16, 1, 4), "R13 ");
    expect_window_invariant();
  });
  pc.type(sim::PGUP);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 4u);
    EXPECT_EQ(pc.cursor_row(), 7);
    expect_window_invariant();
  });
  // Nine records up from 4 would be before the file, so the move stops at record 1.
  pc.type(sim::PGUP);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 1u);
    EXPECT_EQ(screen_bytes_at(pc, 7, 1, 4), "R1  ");
    expect_window_invariant();
  });
  pc.type(sim::ESC);
  EditorRun run;
  // Records start four rows below the top and end one row above the bottom, so 3 and 17 give rows
  // 7 to 16, ten in all.
  run.top = 3;
  run.bottom = 17;
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 40));
}

TEST(Paging, CtrlEndShowsTheLastRecordAloneAndDownAppendsAfterIt) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 50));
  pc.type(sim::CTRL_END);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 50u);
    EXPECT_EQ(editor_state.window_first_record, 50u);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "R50 ");
    EXPECT_EQ(screen_bytes_at(pc, 14, 1, 4), "    ");
    // A row that holds no record begins with NUL. Here record 50 is on the first row and nothing
    // comes after it.
    EXPECT_EQ(editor_state.sa[1][0], '\0');
    expect_window_invariant();
  });
  pc.type(sim::DOWN);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 51u);
    EXPECT_EQ(records_on_disk(pc), 51u);
    EXPECT_EQ(row_text(1), std::string(10, ' '));
    expect_window_invariant();
  });
  pc.type(sim::CTRL_HOME);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 1u);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "R1  ");
    expect_window_invariant();
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  // Record 51 was appended but left blank, so it is gone again even though the cursor was back on
  // record 1 when the editor was left.
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 50));
}

TEST(Paging, EveryMoveKeepsTheRowsOnTheirRecords) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 30));
  // The list mixes single steps, pages and jumps, so that rows are brought in from above, from
  // below and by a full redraw, including a page up near the end of the file and an Up on record
  // 1.
  const sim::Key keys[] = {sim::DOWN, sim::PGDN,      sim::PGDN, sim::DOWN, sim::UP,
                           sim::PGUP, sim::CTRL_END,  sim::UP,   sim::UP,   sim::PGUP,
                           sim::PGDN, sim::CTRL_HOME, sim::PGDN, sim::PGUP, sim::UP};
  int step = 0;
  for (const sim::Key& key : keys) {
    pc.type(key);
    pc.checkpoint([&] {
      // The step is counted when the checkpoint runs, not when it is queued, so the number in a
      // failure message is the index of the key in the list.
      SCOPED_TRACE(step++);
      expect_window_invariant();
      const auto& e = editor_state;
      for (uint32_t i = 0; i < e.window_rows; ++i) {
        const uint32_t record = e.window_first_record + i;
        // Rows past record 30 or beginning with NUL hold no record to compare.
        if (record > 30 || e.sa[i][0] == '\0') continue;
        EXPECT_EQ(row_text(static_cast<int>(i)),
                  small_record("R" + std::to_string(record)).substr(0, 10));
      }
      const std::string counter = screen_bytes_at(pc, 24, 64, 7);
      // The first 7 columns of the counter are the record number with leading spaces, which stoul
      // skips.
      EXPECT_EQ(std::stoul(counter), e.cur_record);
    });
  }
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 30));
}

TEST(Paging, EditsReachTheirOwnRecordsAsRowsLeaveTheWindow) {
  sim::SimPc pc;
  std::string lower;
  for (int i = 1; i <= 20; ++i) lower += small_record(sim::numbered("r", i));
  pc.files.write("TEST.DAT", lower);
  // Fifteen Downs leave records 1 to 15, and Esc leaves record 16. The hook therefore changes
  // exactly 16 records, and 17 to 20 must keep their small r.
  for (int i = 0; i < 15; ++i) pc.type(sim::DOWN);
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] { field_leave_hook[0] = uppercase; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  std::string expected;
  for (int i = 1; i <= 20; ++i) expected += small_record(sim::numbered(i <= 16 ? "R" : "r", i));
  EXPECT_EQ(pc.files.read("TEST.DAT"), expected);
}

// The bottom row leaves the window when Up or PgUp scrolls it down: its edit is written then,
// for once the row is gone nothing else holds it.
TEST(Paging, TheBottomRowIsWrittenWhenUpOrPageUpScrollsItOut) {
  for (const sim::Key& key : {sim::UP, sim::PGUP}) {
    SCOPED_TRACE(key.stroke.scan);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, 20));
    for (int i = 0; i < 9; ++i) pc.type(sim::DOWN);  // record 10 on the bottom row, 2 on top
    pc.type('x');
    // Eight Ups go from record 10 to record 2 on the top row without scrolling. The key under test
    // is then the one that moves the window to record 1 and pushes record 10 out.
    for (int i = 0; i < 8; ++i) pc.type(sim::UP);
    pc.type(key);
    std::string record_10;
    pc.checkpoint([&] {
      EXPECT_EQ(editor_state.window_first_record, 1u);
      // Read before Esc, so the edit must have been written by the scroll and not by the save on
      // leaving. Record 10 starts at byte 9 * 12 = 108.
      record_10 = pc.files.read("TEST.DAT").substr(9 * RECORD, RECORD);
    });
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
    EXPECT_EQ(record_10, small_record("x10"));
    EXPECT_EQ(pc.files.read("TEST.DAT").substr(9 * RECORD, RECORD), small_record("x10"));
  }
}

TEST(Paging, NulAndFFAreShownAndStoredAsSpaces) {
  sim::SimPc pc;
  // The lengths are given because a string built from the bare literal would end at its first NUL.
  const std::string raw = std::string("A\0B\xFF", 4) + std::string("x\xFFy\0zz", 6) + "\r\n";
  pc.files.write("TEST.DAT", raw + small_record("R2"));
  pc.checkpoint([&] { EXPECT_EQ(screen_bytes_at(pc, 13, 1, 11), "A B \xB3x y zz"); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  // Nothing was typed, yet the row is written back with spaces in place of the NUL and FF bytes,
  // as it was shown.
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("A B", "x y zz") + small_record("R2"));
}

// A record beginning with Ctrl-Z is no record: in the first window, or brought into it by Down
// or PgDn, it shows as the empty template and is never written, so the file keeps it as it was.
TEST(Paging, ACtrlZRecordInTheWindowStaysAsItWas) {
  struct Case {
    const char* what;
    std::vector<sim::Key> keys;
    uint32_t record;  // the one that begins with Ctrl-Z
  };
  // The window has three rows, 7 to 9. Three Downs bring record 4 to the bottom row with record 2
  // on top: 7 + 4 - 2 = row 9. PgDn from record 3 goes two on to record 5, with record 3 on top,
  // so record 4 is on row 8.
  const Case cases[] = {
      {"in the first window", {}, 2},
      {"scrolled in by Down", {sim::DOWN, sim::DOWN, sim::DOWN}, 4},
      {"scrolled in by PgDn", {sim::DOWN, sim::DOWN, sim::PGDN}, 4},  // from the bottom row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::string file = small_records(1, 6);
    // Only the first byte is changed; for record 4 that is byte 3 * 12 = 36.
    file[(c.record - 1) * RECORD] = '\x1A';
    pc.files.write("TEST.DAT", file);
    for (const sim::Key& key : c.keys) pc.type(key);
    pc.checkpoint([&] {
      const int row = 7 + static_cast<int>(c.record - editor_state.window_first_record);
      EXPECT_EQ(screen_bytes_at(pc, row, 1, 4), "    ");
      expect_window_invariant();
    });
    pc.type(sim::ESC);
    EditorRun run;
    run.top = 3;
    run.bottom = 10;
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), file);
  }
}

TEST(Paging, RecordsBeyondFourGigabytesAreReachedAndWrittenInPlace) {
  sim::SimPc pc;
  const auto path = pc.files.path("BIG.DAT");
  // 5 GiB holds 447392426 whole records. The record number still fits in 32 bits, but the last
  // record's byte offset, 5368709100, does not; cut to 32 bits it would point into the first 4
  // GiB.
  const uint64_t records = (5ull << 30) / RECORD;  // a sparse file of 5 GiB
  {
    std::ofstream out(path, std::ios::binary);
    out << small_record("head");
  }
  std::filesystem::resize_file(path, records * RECORD);
  {
    // Opened for reading as well as writing, because opening for output alone would empty the
    // file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>((records - 1) * RECORD));
    out << small_record("tail", "end");
  }
  pc.type(sim::CTRL_END);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, records);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "tail");
  });
  pc.type(sim::TAB, sim::ESC);
  EditorRun run;
  run.file = "BIG.DAT";
  run.options = [] { field_leave_hook[0] = uppercase; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  // The unchanged size shows that the last record was written over itself and not added after the
  // end.
  EXPECT_EQ(std::filesystem::file_size(path), records * RECORD);
  std::ifstream in(path, std::ios::binary);
  std::string first(RECORD, '\0');
  in.read(first.data(), RECORD);
  EXPECT_EQ(first, small_record("HEAD"));  // left by Ctrl-End
  std::string last(RECORD, '\0');
  in.seekg(static_cast<std::streamoff>((records - 1) * RECORD));
  in.read(last.data(), RECORD);
  // The hook is set for the first field alone, so tail is changed and end is not.
  EXPECT_EQ(last, small_record("TAIL", "end"));
}

// Paging through a file with its Nth file operation failing, once and from then on: whatever
// could not be read or written, no record is lost or changed once the editor is left.
TEST(Paging, AFailedFileOperationWhilePagingChangesNoRecord) {
  const std::string file = small_records(1, 20);
  sim::step_file_faults([&](const sim::FaultStep& step) {
    sim::SimPc pc;
    pc.files.write("TEST.DAT", file);
    // Armed from a checkpoint, so the editor is already running on the file and the failing
    // operations are counted from the first paging key.
    pc.checkpoint([&] { sim::arm_file_fault(step); });
    pc.type(sim::CTRL_END, sim::UP, sim::UP, sim::PGUP, sim::PGUP, sim::PGUP, sim::CTRL_HOME,
            sim::PGDN, sim::PGDN, sim::DOWN, sim::UP);
    bool fired = false;
    // Taken before Esc is typed, so the save on leaving comes after the fault. The result goes
    // back to the stepper, which learns from it whether this step's fault was reached.
    pc.checkpoint([&] { fired = sim::take_file_fault(); });
    pc.type(sim::ESC);
    pc.type(' ', sim::ESC);  // should the save have failed and said so: again, with no fault
    EXPECT_NO_THROW(run_editor(pc, EditorRun{}));
    EXPECT_EQ(pc.files.read("TEST.DAT"), file);
    return fired;
  });
}

}  // namespace
