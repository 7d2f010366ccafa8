/*
 * Checks what edit_file accepts, what it sets up before the first key, and what it gives back when
 * it ends or fails. A test fills an EditorRun with a rectangle, a table and options, and
 * run_editor returns the result, the error number and the count of memory blocks still held. A run
 * that should start needs an Esc in the key queue to end it; a refused one returns -1 without
 * needing a key. Checkpoints look at the file or the screen while the editor is still running,
 * since leaving it changes both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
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
using editor_test::Table;
using editor_test::table_of;

// edit_file copies a whole table, so a shorter one, or a bare pointer, does not compile.
template <typename TableArgument>
constexpr bool edit_file_takes =
    std::is_invocable_v<decltype(&edit_file), int16_t, int16_t, int16_t, int16_t, int16_t,
                        const char*, TableArgument>;
// The parameter is a reference to an array of exactly FIELD_TABLE_SIZE entries. An array passed as
// a pointer would lose its length, and the copy could then read past the end of a short table.
static_assert(edit_file_takes<const field_def (&)[FIELD_TABLE_SIZE]>);
static_assert(!edit_file_takes<const field_def (&)[2]>);
static_assert(!edit_file_takes<const field_def*>);

// The fields are named F0, F1 and so on, and the entries after them stay zeroed. The caller must
// not pass more widths than the table has entries.
Table fields_of_width(std::initializer_list<int16_t> widths) {
  Table table{};
  size_t i = 0;
  for (int16_t w : widths) {
    table[i] = field(sim::numbered("F", i).c_str(), w);
    ++i;
  }
  return table;
}

Table named_fields(int count) {
  Table table{};
  for (int i = 0; i < count; ++i) table[i] = field(("F" + std::to_string(i)).c_str(), 1);
  return table;
}

// The four phone fields hold 67 characters; CR LF makes 69, and the three commas between the
// fields make 72.
TEST(EditorStart, RecordLengthCountsWidthsCommasAndLineEnd) {
  for (const int16_t comma : {0, 1}) {
    SCOPED_TRACE(comma);
    sim::SimPc pc;
    pc.type(sim::ESC);
    EditorRun run;
    run.table = phone_table();
    run.options = [comma] { opt_comma = comma; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(editor_state.record_len, comma ? 72 : 69);
  }
}

TEST(EditorStart, RefusesBadRectanglesAndTablesWithTheirErrorNumbers) {
  struct Case {
    const char* what;
    int16_t top, left, bottom, right;
    Table table;
    int16_t error;  // -1: accepted
  };
  const Table phone = phone_table();
  Table hidden = phone_table();
  for (int i = 0; i < 4; ++i) hidden[i].hidden = 1;
  // Most limits are tried on both sides, so a comparison off by one fails a case. For the record
  // length, 3 * 254 + 236 = 998 characters and CR LF make exactly 1000, and a last width of 237
  // makes 1001.
  const Case cases[] = {
      {"5 rows high", 9, 0, 13, 79, phone, ERR_WINDOW_TOO_SMALL},
      {"6 rows high", 9, 0, 14, 79, phone, -1},
      {"rows 0 to 23", 0, 0, 23, 79, phone, -1},
      {"top row -1", -1, 0, 22, 79, phone, ERR_ROW_BELOW_0},
      {"bottom row 24", 9, 0, 24, 79, phone, ERR_ROW_ABOVE_23},
      {"left column -1", 9, -1, 22, 79, phone, ERR_COL_BELOW_0},
      {"right column 80", 9, 0, 22, 80, phone, ERR_COL_ABOVE_79},
      {"right column 79", 9, 0, 22, 79, phone, -1},
      {"35th entry named", 9, 0, 22, 79, named_fields(35), ERR_TOO_MANY_FIELDS},
      {"34 fields", 9, 0, 22, 79, named_fields(34), -1},
      {"width 255", 9, 0, 22, 79, fields_of_width({255}), ERR_FIELD_TOO_LONG},
      {"width 254", 9, 0, 22, 79, fields_of_width({254}), -1},
      {"width 0", 9, 0, 22, 79, fields_of_width({0}), -1},
      {"negative width", 9, 0, 22, 79, fields_of_width({-20}), ERR_NEGATIVE_FIELD_LENGTH},
      {"date field 7 wide", 9, 0, 22, 79, table_of({field("D", 7, 'D')}), ERR_NARROW_DATE_FIELD},
      {"date field 8 wide", 9, 0, 22, 79, table_of({field("D", 8, 'd')}), -1},
      {"record length 1001", 9, 0, 22, 79, fields_of_width({254, 254, 254, 237}),
       ERR_RECORD_TOO_LONG},
      {"record length 1000", 9, 0, 22, 79, fields_of_width({254, 254, 254, 236}), -1},
      {"no fields", 9, 0, 22, 79, Table{}, ERR_NO_SHOWN_FIELD},
      {"every field hidden", 9, 0, 22, 79, hidden, ERR_NO_SHOWN_FIELD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", "");
    // Only an accepted run gets an Esc. A refused one must return before it waits for a key, as
    // the queue is empty.
    if (c.error < 0) pc.type(sim::ESC);
    EditorRun run;
    run.top = c.top;
    run.left = c.left;
    run.bottom = c.bottom;
    run.right = c.right;
    run.table = c.table;
    const auto result = run_editor(pc, run);
    EXPECT_EQ(result.blocks_left, 0u);
    if (c.error < 0) {
      EXPECT_EQ(result.returned, 0);
      EXPECT_EQ(pc.keys_left(), 0u);
    } else {
      EXPECT_EQ(result.returned, -1);
      EXPECT_EQ(result.error_no, c.error);
      EXPECT_STREQ(editor_error_text[c.error], editor_error_text[result.error_no]);
    }
  }
  EXPECT_EQ(std::string(editor_error_text[ERR_TOO_MANY_FIELDS]), "MORE THAN 36 FIELDS (0-35)");
  EXPECT_EQ(std::string(editor_error_text[ERR_NARROW_DATE_FIELD]), "A DATE FIELD LENGTH < 8");
  EXPECT_EQ(std::string(editor_error_text[ERR_NEGATIVE_FIELD_LENGTH]), "A FIELD LENGTH < 0");
}

TEST(EditorStart, WindowRowsFollowTheRectangle) {
  struct Case {
    int16_t top, bottom;
    uint16_t rows;
  };
  // Five of the rectangle's rows hold no records, so the count is bottom - top - 4: 14 - 9 - 4 =
  // 1, 23 - 0 - 4 = 19 and 22 - 9 - 4 = 9.
  for (const Case& c : {Case{9, 14, 1}, Case{0, 23, 19}, Case{9, 22, 9}}) {
    SCOPED_TRACE(c.rows);
    sim::SimPc pc;
    pc.type(sim::ESC);
    EditorRun run;
    run.top = c.top;
    run.bottom = c.bottom;
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(editor_state.window_rows, c.rows);
  }
}

TEST(EditorStart, AMissingOrEmptyFileBecomesOneEmptyRecordAShortOneKeepsItsBytes) {
  const std::string empty_record = std::string(67, ' ') + "\r\n";
  const std::string bob = phone_record("BOB", "5551234");
  struct Case {
    const char* what;
    bool exists;
    std::string content;
    std::string while_running;
    std::string left;  // after Esc, which cuts a blank last record
  };
  const std::string full = std::string(67, 'N');
  // The data of a phone record is 67 bytes, the name taking the first 15. Cutting bob at 22 keeps
  // the name and the 7 digits, so only blanks and the line end have to be added. A lone line feed
  // is kept as the fourth character of the name. The last two cases are both 68 bytes long: a CR
  // there is taken as half a line end, while an X starts a second record.
  const Case cases[] = {
      {"missing", false, "", empty_record, ""},
      {"empty", true, "", empty_record, ""},
      {"a contact without its line end", true, bob.substr(0, 22), bob, bob},
      {"a short line", true, "BOB            555\r\n", phone_record("BOB", "555"),
       phone_record("BOB", "555")},
      {"a short line of a bare line feed", true, "BOB\n", phone_record("BOB\n"),
       phone_record("BOB\n")},
      {"a record without its line feed", true, full + "\r", full + "\r\n", full + "\r\n"},
      {"one byte more than a record's data", true, full + "X", full + "\r\n" + phone_record("X"),
       full + "\r\n" + phone_record("X")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    if (c.exists) pc.files.write("PHONE.DAT", c.content);
    std::string while_running;
    // Read before Esc, to show that the file is completed on disk at the start and not only when
    // it is saved.
    pc.checkpoint([&] { while_running = pc.files.read("PHONE.DAT"); });
    pc.type(sim::ESC);
    EditorRun run;
    run.file = "PHONE.DAT";
    run.table = phone_table();
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(while_running, c.while_running);
    EXPECT_EQ(pc.files.read("PHONE.DAT"), c.left);
  }
}

TEST(EditorStart, EmptyRecordCarriesDatePicturesAndCommas) {
  sim::SimPc pc;
  std::string while_running;
  pc.checkpoint([&] { while_running = pc.files.read("TEST.DAT"); });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("Name", 4), field("Born", 8, 'D'), field("Note", 3)});
  run.options = [] { opt_comma = 1; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  // 4 blanks, the 8 characters of the date picture and 3 blanks, with a comma between fields. The
  // slashes and commas do not make the record count as filled in, so it is still cut at the end.
  EXPECT_EQ(while_running, "    ,  /  /  ,   \r\n");
  EXPECT_STREQ(field_picture[1], "  /  /  ");
  // The blank record is cut off again when the editor is left.
  EXPECT_EQ(pc.files.read("TEST.DAT"), "");
}

TEST(EditorStart, FailedRowBufferAllocationRingsReportsAndReleasesEverything) {
  // Row 0 fails at allocation 38 with no row buffer held yet; row 25 fails at allocation 63, when
  // 25 of them have to be released.
  for (const int row : {0, 25}) {
    SCOPED_TRACE(row);
    sim::SimPc pc;
    // Two screen copies and 35 name buffers come before the rows.
    pc.fail(pc::Fault::ALLOC, static_cast<uint32_t>(2 + 35 + row + 1));
    const auto result = run_editor(pc, EditorRun{});
    EXPECT_EQ(result.returned, -1);
    EXPECT_EQ(result.error_no, ERR_NO_MEMORY);
    EXPECT_EQ(result.blocks_left, 0u);
    EXPECT_EQ(pc.bells, 1);
    EXPECT_EQ(pc.console, "x=" + std::to_string(row) + " in allocating memory to sa[] structure");
    // The rows are allocated before the file is created, so a failure here leaves no empty file
    // behind.
    EXPECT_FALSE(pc.files.exists("TEST.DAT"));
  }
}

TEST(EditorStart, OtherAllocationFailuresGiveError5) {
  // 1 and 2 are the screen copies, 3 and 37 the first and last of the 35 name buffers. Unlike a
  // failed row buffer, these ring no bell.
  for (const uint32_t nth : {1u, 2u, 3u, 37u}) {
    SCOPED_TRACE(nth);
    sim::SimPc pc;
    pc.fail(pc::Fault::ALLOC, nth);
    const auto result = run_editor(pc, EditorRun{});
    EXPECT_EQ(result.returned, -1);
    EXPECT_EQ(result.error_no, ERR_NO_MEMORY);
    EXPECT_EQ(result.blocks_left, 0u);
    EXPECT_EQ(pc.bells, 0);
  }
}

TEST(EditorStart, FileThatCannotBeCreatedGivesError8) {
  sim::SimPc pc;
  pc.fail(pc::Fault::OPEN, 1, true);
  const auto result = run_editor(pc, EditorRun{});
  EXPECT_EQ(result.returned, -1);
  EXPECT_EQ(result.error_no, ERR_CREATING_FILE);
  EXPECT_EQ(result.blocks_left, 0u);
}

TEST(EditorStart, FileThatHoldsRecordsButCannotBeOpenedForWritingIsKept) {
  sim::SimPc pc;
  const std::string records = editor_test::small_records(1, 3);
  pc.files.write("TEST.DAT", records);
  // A failed open must not be taken for a missing file, because creating it anew would empty it. A
  // second open would succeed here, so the lost records would show in the last check.
  pc.fail(pc::Fault::OPEN, 1);  // only the "r+b" open fails
  const auto result = run_editor(pc, EditorRun{});
  EXPECT_EQ(result.returned, -1);
  EXPECT_EQ(result.error_no, ERR_CREATING_FILE);
  EXPECT_EQ(pc.files.read("TEST.DAT"), records);
}

TEST(EditorStart, FileNameTooLongForItsBufferIsRefused) {
  sim::SimPc pc;
  EditorRun run;
  run.file = std::string(130, 'A');
  const auto result = run_editor(pc, run);
  EXPECT_EQ(result.error_no, ERR_CREATING_FILE);
  EXPECT_EQ(result.blocks_left, 0u);
}

TEST(EditorStart, RecordCountBeyond32BitsIsRefusedAndTheFileLeftAlone) {
  sim::SimPc pc;
  const auto path = pc.files.path("HUGE.DAT");
  // resize_file needs an existing file, so an empty one is made first.
  std::ofstream(path).close();
  // One-character records of 3 bytes: 2^32 of them, one more than the record numbers hold.
  const uintmax_t size = 3ull << 32;
  std::filesystem::resize_file(path, size);
  EditorRun run;
  run.file = "HUGE.DAT";
  run.table = table_of({field("C", 1)});
  const auto result = run_editor(pc, run);
  EXPECT_EQ(result.returned, -1);
  EXPECT_EQ(result.error_no, ERR_TOO_MANY_RECORDS);
  EXPECT_EQ(result.blocks_left, 0u);
  // The refusal has to come before anything is added to or cut from the file.
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST(EditorStart, MonochromeFlagTurnsZebraOff) {
  for (const char flag : {'M', 'm', ' '}) {
    SCOPED_TRACE(flag);
    sim::SimPc pc;
    pc.type(sim::ESC);
    EditorRun run;
    run.options = [flag] { editor_state.mono_flag = flag; };
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(opt_zebra, flag == ' ' ? 1 : 0);
  }
}

TEST(EditorStart, ScreenAtEntryIsPutBackAndTheCursorRestored) {
  sim::SimPc pc;
  pc.type(sim::ESC);
  EditorRun run;
  std::vector<uint8_t> before;
  // The screen is filled and recorded inside the run, before the editor draws on it.
  // set_text_position counts from 1 and the checks below from 0, so (3, 7) comes back as row 2,
  // column 6.
  run.options = [&] {
    fill_region(0, 0, 24, 79, 'x', 0x1E);
    set_text_position(3, 7);
    before = pc.screen_bytes();
  };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.screen_bytes(), before);
  EXPECT_EQ(pc.cursor_row(), 2);
  EXPECT_EQ(pc.cursor_column(), 6);
}

TEST(EditorStart, MonochromeVideoModeUsesTheMonochromeSegment) {
  sim::SimPc pc;
  pc.config.adapter = pc::VideoAdapter::MDA;
  uint16_t segment = 0;
  std::string status;
  // Copied while the editor runs, because the status line is gone once the old screen is put back.
  pc.checkpoint([&] {
    segment = editor_state.screen_seg;
    status = pc.row(24);
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(segment, 0xB000);
  EXPECT_NE(status.find("HIT (F1)"), std::string::npos);
}

TEST(EditorReset, ReleasesWhatAnInterruptedRunLeftAndIgnoresStaleBlocks) {
  sim::SimPc pc;
  // The key script runs out inside the editor: the run ends with its buffers still allocated.
  EXPECT_THROW(run_editor(pc, EditorRun{}), sim::Stalled);
  EXPECT_NE(editor_state.sa[0], nullptr);
  // A new run's reset must not free the old run's blocks, which DOS has taken back.
  sim::SimPc next;
  // The pointer left from the first run must be cleared without being freed, since its block
  // belongs to a machine whose run is over.
  next.run([] {
    editor_reset();
    EXPECT_EQ(editor_state.sa[0], nullptr);
    return 0;
  });
  // Within one run, a reset frees what the editor still holds.
  sim::SimPc same;
  // Starts at 1 so that the last check fails if the lambda does not get as far as counting.
  size_t blocks_after_reset = 1;
  same.run([&] {
    editor_reset();
    window_reset();
    init_video();
    const Table table = editor_test::small_table();
    // No key is queued, so edit_file stalls with its buffers allocated. The exception is caught
    // inside the run, where the heap still exists and the reset can free them.
    try {
      edit_file(9, 0, 22, 79, 0, "TEST.DAT", table.entries);
    } catch (const sim::Stalled&) {
    }
    editor_reset();
    blocks_after_reset = pc::machine().heap_blocks.size();
    return 0;
  });
  EXPECT_EQ(blocks_after_reset, 0u);
}

// The record-length limit counts the commas: with opt_comma four fields of 995 characters make
// 995 + 3 commas + CR LF = 1000 bytes, the most allowed.
TEST(EditorStart, TheRecordLengthLimitCountsTheCommas) {
  struct Case {
    int16_t comma;
    int16_t last_width;
    int16_t error;  // -1: accepted
  };
  // 3 * 254 + 233 = 995 characters fit with commas and 234 gives 1001 bytes. Without commas the
  // last field may be 3 wider: 998 + 2 = 1000.
  const Case cases[] = {{1, 233, -1}, {1, 234, ERR_RECORD_TOO_LONG}, {0, 236, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_width);
    sim::SimPc pc;
    if (c.error < 0) pc.type(sim::ESC);
    EditorRun run;
    run.table = fields_of_width({254, 254, 254, c.last_width});
    run.options = [comma = c.comma] { opt_comma = comma; };
    const auto result = run_editor(pc, run);
    EXPECT_EQ(result.returned, c.error < 0 ? 0 : -1);
    if (c.error < 0) {
      EXPECT_EQ(editor_state.record_len, 1000);
    } else {
      EXPECT_EQ(result.error_no, c.error);
    }
  }
}

}  // namespace
