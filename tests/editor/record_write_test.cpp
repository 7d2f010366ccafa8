/*
 * Runs the record editor on a simulated PC and checks what ends up in the data file and on the
 * printer. A test writes the file, then queues keys and checkpoints in the order they are to
 * happen; run_editor works through them and returns when the editor ends. What a checkpoint
 * captures by reference must live until then. The saving tests install an upper-casing hook, so
 * the case of a key in the file tells whether its field was left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/machine.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/sim_pc.h"

namespace {

using editor_test::EditorRun;
using editor_test::field;
using editor_test::phone_record;
using editor_test::phone_table;
using editor_test::record_of;
using editor_test::run_editor;
using editor_test::small_record;
using editor_test::small_records;
using editor_test::table_of;
using editor_test::uppercase;

// Makes leaving either of the first two fields an edit, so a record can be changed without typing.
// The hooks and opt_skip_blank are globals set only when run.options is called; skip_blank is
// captured by value because this function has returned by then.
EditorRun uppercasing_run(int16_t skip_blank = 0) {
  EditorRun run;
  run.options = [skip_blank] {
    opt_skip_blank = skip_blank;
    for (int i = 0; i < 2; ++i) field_leave_hook[i] = uppercase;
  };
  return run;
}

TEST(Saving, FiveRecordsInANineRowWindowAreWrittenInPlace) {
  sim::SimPc pc;
  std::string lower;
  for (int i = 1; i <= 5; ++i) lower += small_record(sim::numbered("r", i), "v");
  pc.files.write("TEST.DAT", lower);
  // Four DOWNs leave rows 1 to 4 and ESC leaves row 5. The cursor is never in the second field, so
  // its "v" stays lower case.
  pc.type(sim::DOWN, sim::DOWN, sim::DOWN, sim::DOWN, sim::ESC);
  ASSERT_EQ(run_editor(pc, uppercasing_run()).returned, 0);
  // Every row was left once and written in place; the four rows below the file wrote nothing.
  std::string upper;
  for (int i = 1; i <= 5; ++i) upper += small_record("R" + std::to_string(i), "v");
  EXPECT_EQ(pc.files.read("TEST.DAT"), upper);
}

TEST(Saving, BlankLastRecordIsCutOncePerSave) {
  // The result has to be the same whether or not blank rows are skipped: of two blank records at
  // the end only one is cut.
  for (const int16_t skip_blank : {0, 1}) {
    SCOPED_TRACE(skip_blank);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_record("R1") + small_record("") + small_record(""));
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, uppercasing_run(skip_blank)).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("R1") + small_record(""));
  }
}

TEST(Saving, RecordAppendedByPageDownAndLeftBlankIsCut) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 3));
  pc.type(sim::CTRL_END, sim::PGDN);
  // The page down has already put the blank record in the file as its fourth, so the save at ESC
  // has to shorten the file, not just hold back a write.
  pc.checkpoint(
      [&] { EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3) + small_record("")); });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, uppercasing_run(1)).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 3));
}

// A row's record number has to count the blank rows above it, or BOB in the first case would land
// on record 1 instead of record 2.
TEST(Saving, BlankRowAmongTheRecordsNeverMakesARecordLandTwice) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<sim::Key> keys;
    std::string saved;
  };
  const std::string blank = small_record("");
  // In the third case the DOWNs leave the two blank rows and Ctrl-Home leaves x, which becomes X;
  // y was never entered and stays lower case.
  const Case cases[] = {
      {"blank first record, cursor on the second",
       blank + small_record("bob"),
       {sim::DOWN},
       blank + small_record("BOB")},
      {"blank in the middle",
       small_record("a") + blank + small_record("c") + small_record("d"),
       {sim::DOWN, sim::DOWN, sim::DOWN},
       small_record("A") + blank + small_record("C") + small_record("D")},
      {"two blanks, then scrolled by Ctrl-Home",
       blank + blank + small_record("x") + small_record("y"),
       {sim::DOWN, sim::DOWN, sim::CTRL_HOME},
       blank + blank + small_record("X") + small_record("y")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", c.file);
    for (const sim::Key& key : c.keys) pc.type(key);
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, uppercasing_run(1)).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), c.saved);
  }
}

TEST(Saving, AFileRemovedOrReplacedWhileEditingIsWrittenAnewWhole) {
  struct Case {
    const char* what;
    std::function<void(sim::SimPc&)> meddle;
  };
  // Either way the name TEST.DAT no longer leads to the file the editor has open. The editor's
  // records have to win, so THEM must not survive the save.
  const Case cases[] = {
      {"removed", [](sim::SimPc& pc) { pc.files.remove("TEST.DAT"); }},
      {"replaced",
       [](sim::SimPc& pc) {
         pc.files.write("other.dat", small_record("THEM"));
         std::filesystem::rename(pc.files.path("other.dat"), pc.files.path("TEST.DAT"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::string lower, saved;
    for (int i = 1; i <= 30; ++i) {
      lower += small_record("r" + std::to_string(i));
      saved += small_record((i <= 2 ? "R" : "r") + std::to_string(i));
    }
    lower += "r31";  // a partial last record, kept as it was
    saved += "r31";
    pc.files.write("TEST.DAT", lower);
    pc.type(sim::DOWN);  // leaves record 1's field: upper case
    pc.checkpoint([&] { c.meddle(pc); });
    pc.type(sim::ESC);  // the same for record 2's
    ASSERT_EQ(run_editor(pc, uppercasing_run()).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), saved);  // records 10 to 31 came from the open file
    EXPECT_EQ(pc.files.type("TEST.DAT"), std::filesystem::file_type::regular);
    // other.dat went with the rename, so a single name also means that the save left no second
    // file behind.
    EXPECT_EQ(pc.files.names(), std::vector<std::string>{"TEST.DAT"});
    EXPECT_FALSE(pc.shows("ERROR SAVING"));
  }
}

TEST(Saving, FailedSaveIsShownTheEditorStaysAndTheNextEscSaves) {
  struct Case {
    const char* what;
    pc::Fault fault;
    std::string file;
    const char* reason;
  };
  const Case cases[] = {
      {"write", pc::Fault::WRITE, small_record("bob"), "No space left on device"},
      {"flush", pc::Fault::FLUSH, small_record("bob"), "No space left on device"},
      {"reopen", pc::Fault::OPEN, small_record("bob"), "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", c.file);
    // Armed from a checkpoint, when the editor already has its file open; armed before the run,
    // the OPEN fault could hit that first opening instead of the reopening.
    pc.checkpoint([&] { pc::machine().faults().arm(c.fault, 1); });
    pc.type(sim::ESC);
    // Set in the checkpoint but tested after the run, so the test also fails if the checkpoint is
    // never reached.
    bool shown = false;
    pc.checkpoint([&] {
      shown = pc.shows("ERROR SAVING TEST.DAT") && pc.shows(c.reason);
      // What was on disk is no worse: every record is still there.
      EXPECT_GE(pc.files.read("TEST.DAT").size(), c.file.size());
    });
    pc.type(' ');
    pc.checkpoint([&] {
      EXPECT_NE(editor_state.rec_file, nullptr);
      EXPECT_NE(editor_state.key, KEY_END_LOOP);
      EXPECT_FALSE(pc.shows("ERROR SAVING"));
      EXPECT_TRUE(pc.shows("HIT (F1)"));
    });
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, uppercasing_run()).returned, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(pc.files.read("TEST.DAT"), small_record("BOB"));
    // Had the first ESC ended the editor, the space and the second ESC would still be waiting
    // here.
    EXPECT_EQ(pc.keys_left(), 0u);
  }
}

TEST(Printing, PrintsFromTheCursorsRecordToTheEndThenAFormFeed) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 10));
  pc.type(sim::DOWN, sim::DOWN, sim::F2);
  // Printing goes on to record 10, but the cursor has to stay on record 3 and the window on record
  // 1. Record 3 is two rows below the first, which puts that one on row 15 - 2 = 13.
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 3u);
    EXPECT_EQ(editor_state.window_first_record, 1u);
    EXPECT_EQ(pc.cursor_row(), 15);
  });
  pc.type(sim::DOWN, sim::ESC);  // the file position does not matter to what follows
  ASSERT_EQ(run_editor(pc, uppercasing_run()).returned, 0);
  std::string expected;
  for (int i = 3; i <= 10; ++i) {
    expected += sim::numbered("R", i) + std::string(i < 10 ? 2 : 1, ' ') + "|      |\r\n";
  }
  EXPECT_EQ(pc.printer, expected + "\f");
  EXPECT_EQ(pc.files.read("TEST.DAT"), small_records(1, 10));
}

TEST(Printing, PhoneListLinesHave71Characters) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", phone_record("ALICE", "555 1234", "5", "123") + phone_record("BOB"));
  pc.type(sim::F2, sim::ESC);
  EditorRun run;
  run.file = "PHONE.DAT";
  run.table = phone_table();
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  const std::string first =
      "ALICE          |555 1234                           |5 |123            |";
  // The widths 15, 35, 2 and 15 make 67, and each of the four fields has a bar after it.
  EXPECT_EQ(first.size(), 71u);
  EXPECT_EQ(pc.printer, first + "\r\n" + "BOB            |" + std::string(35, ' ') + "|  |" +
                            std::string(15, ' ') + "|\r\n\f");
}

// The screen is what is printed: a record the file lost meanwhile is still on it, and is what
// the save will write.
TEST(Printing, ARecordTheFileLostMeanwhileIsPrintedAsTheScreenShowsIt) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", small_records(1, 1));
  // Empties the file after record 1 has reached the screen but before F2, so a print taken from
  // the file would lack the line.
  pc.checkpoint([&] { pc.files.write("TEST.DAT", ""); });
  pc.type(sim::F2, sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  EXPECT_EQ(pc.printer, "R1  |      |\r\n\f");
}

// What was typed and not yet written back (no row has left the window) is on the paper, and the
// records below the window come from the file: the print is the saved list from the cursor on.
TEST(Printing, PrintsTheEditsOnTheScreenNotOnlyWhatIsOnDisk) {
  const struct {
    const char* what;
    int records;
  } cases[] = {{"two contacts and one typed after them", 2}, {"a list longer than the window", 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", small_records(1, c.records));
    // Both ways end with the cursor on record 2. With two records the text goes into the row below
    // the last; with fourteen, records 2 and 4 are edited, and 10 to 14 lie below the nine rows of
    // the window.
    if (c.records == 2) {
      pc.type(sim::DOWN, sim::DOWN);
      pc.type_text("NEW");
      pc.type(sim::TAB);
      pc.type_text("typed");
      pc.type(sim::UP);
    } else {
      pc.type(sim::DOWN, sim::TAB);
      pc.type_text("x");
      pc.type(sim::DOWN, sim::DOWN);
      pc.type_text("Q");
      pc.type(sim::UP, sim::UP);
    }
    pc.type(sim::F2, sim::ESC);
    ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
    const std::string saved = pc.files.read("TEST.DAT");
    // Without this, an editor that lost the edits from both the print and the file would pass.
    ASSERT_NE(saved, small_records(1, c.records));
    std::string expected;
    // A record is 4 + 6 characters and CR LF, 12 bytes, so starting at 12 skips record 1, which is
    // above the cursor.
    for (size_t at = 12; at + 12 <= saved.size(); at += 12) {
      expected += saved.substr(at, 4) + "|" + saved.substr(at + 4, 6) + "|\r\n";
    }
    EXPECT_EQ(pc.printer, expected + "\f");
  }
}

TEST(Printing, CommaSeparatedRecordsKeepTheirCommasAndNoLineEndInsideALine) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", "ab,cde,f\r\n");
  pc.type(sim::F2, sim::ESC);
  EditorRun run;
  // A comma takes a byte on top of the field's width: 2 + 1, 3 + 1 and 1, with CR LF, make the 10
  // bytes of the record. The comma is printed with the field before it.
  run.table = table_of({field("A", 2), field("B", 3), field("C", 1)});
  run.options = [] { opt_comma = 1; };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.printer, "ab,|cde,|f|\r\n\f");
}

// F2 prints hidden fields like the others, and a partial record at the end as far as it goes,
// each field right-aligned in its width where the record runs out.
TEST(Printing, HiddenFieldsAndAPartialLastRecordArePrinted) {
  sim::SimPc pc;
  // The six characters of the partial record go to the fields in turn: ABCD fills the key, EF is
  // two of the hidden field's three and gets a blank in front, and nothing is left for the last,
  // which prints as five blanks.
  pc.files.write("TEST.DAT", record_of({{"K1", 4}, {"h1", 3}, {"v1", 5}}) +
                                 record_of({{"K2", 4}, {"h2", 3}, {"v2", 5}}) + "ABCDEF");
  pc.type(sim::F2, sim::ESC);
  EditorRun run;
  run.table = table_of({field("Key", 4), field("Hid", 3), field("Value", 5)});
  run.table[1].hidden = 1;
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.printer,
            "K1  |h1 |v1   |\r\n"
            "K2  |h2 |v2   |\r\n"
            "ABCD| EF|     |\r\n\f");
}

}  // namespace
