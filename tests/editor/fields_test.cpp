#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/editor/editor_fixture.h"
#include "tests/sim/sim_pc.h"

namespace {

using editor_test::EditorRun;
using editor_test::field;
using editor_test::record_of;
using editor_test::run_editor;
using editor_test::screen_bytes_at;
using editor_test::table_of;

TEST(DateField, ChecksMonthDayAndYearWhenLeft) {
  struct Case {
    const char* date;
    const char* message;  // nullptr: passes
  };
  const Case cases[] = {
      {"02/29/96", nullptr},        {"02/29/00", nullptr},         {"04/30/95", nullptr},
      {"  /  /  ", nullptr},        {"        ", nullptr},         {"01/01/XY", nullptr},
      {"02/29/95", "INVALID DAY"},  {"04/31/95", "INVALID DAY"},   {"01/00/95", "INVALID DAY"},
      {"01/32/95", "INVALID DAY"},  {"13/01/95", "INVALID MONTH"}, {"00/01/95", "INVALID MONTH"},
      {"12/01/9 ", "INVALID YEAR"}, {"12/01/  ", "INVALID YEAR"},  {"AB/01/95", "INVALID MONTH"},
      {"02/30/00", "INVALID DAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    sim::SimPc pc;
    const std::string record = record_of({{"K", 2}, {c.date, 8}, {"N", 2}});
    pc.files.write("TEST.DAT", record);
    bool popup_shown = false;
    uint16_t field_after = 99;
    pc.type(sim::TAB, sim::TAB);  // into the date, then out of it
    if (c.message) {
      pc.checkpoint([&] { popup_shown = pc.shows(c.message); });
      pc.type(' ');  // closes the pop-up; the pushed-back Shift-Tab brings the cursor back
    }
    pc.checkpoint([&] { field_after = editor_state.cur_field; });
    pc.type(sim::ESC);
    if (c.message) pc.type(' ');  // Esc leaves the date again: the message once more
    EditorRun run;
    run.table = table_of({field("K", 2), field("Date", 8, 'D'), field("N", 2)});
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(popup_shown, c.message != nullptr);
    EXPECT_EQ(field_after, c.message ? 1 : 2);
    EXPECT_EQ(pc.keys_left(), 0u);
    // The date is stored as it stands, valid or not.
    EXPECT_EQ(pc.files.read("TEST.DAT"), record);
  }
}

TEST(DateField, TabOnTheLastFieldWithABadDateLosesTheWrapsDown) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT",
                 record_of({{"K", 2}, {"13/13/13", 8}}) + record_of({{"L", 2}, {"", 8}}));
  pc.type(sim::TAB, sim::TAB, ' ');
  uint32_t record = 0;
  uint16_t at_field = 99;
  int bells = 0;
  pc.checkpoint([&] {
    record = editor_state.cur_record;
    at_field = editor_state.cur_field;
    bells = pc.bells;
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("K", 2), field("Date", 8, 'd')});
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(record, 1u);  // the Down of the wrap could not be pushed
  EXPECT_EQ(at_field, 0);
  EXPECT_EQ(bells, 2);  // the pop-up's, and the pushed Shift-Tab's at the first field
}

TEST(NumberField, IsFormattedWithWidthAndDecimalsWhenLeft) {
  struct Case {
    const char* typed;
    char type;
    const char* stored;
  };
  const Case cases[] = {
      {"3.14159", 'N', "    3.14"},
      {"", 'N', "    0.00"},
      {"abc", 'n', "    0.00"},
      {"  -2.5", 'N', "   -2.50"},
      {"1234.567", 'n', " 1234.57"},
      {"7", 'N', "    7.00"},
      // Only a decimal number counts: hexadecimal and the names of infinity and NaN do not.
      {"1.5e2", 'N', "  150.00"},
      {".5", 'N', "    0.50"},
      {"0x10", 'N', "    0.00"},
      {"INF", 'N', "    0.00"},
      {"nan", 'n', "    0.00"},
      {"12abc", 'N', "   12.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sim::SimPc pc;
    pc.files.write("TEST.DAT", record_of({{"K", 2}, {c.typed, 8}, {"", 2}}));
    pc.type(sim::TAB, sim::TAB, sim::ESC);
    EditorRun run;
    run.table = table_of({field("K", 2), field("Amount", 8, c.type, 2), field("N", 2)});
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), record_of({{"K", 2}, {c.stored, 8}, {"", 2}}));
  }
}

TEST(NumberField, TextTooLongForTheFieldNeverSpillsIntoTheNextField) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", record_of({{"K", 2}, {"99999999", 8}, {"NN", 2}}));
  pc.type(sim::TAB, sim::TAB, sim::ESC);
  EditorRun run;
  run.table = table_of({field("K", 2), field("Amount", 8, 'N', 2), field("N", 2)});
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), record_of({{"K", 2}, {"99999999", 8}, {"NN", 2}}));
}

// A number whose formatted text is wider than the field is never cut into another number: the
// field keeps the text as it was and the bell rings. A field of width 0 holds no number to cut.
TEST(NumberField, ANumberTooWideForTheFieldKeepsItsTextAndRings) {
  struct Case {
    const char* typed;
    int16_t width, decimals;
    const char* stored;
    int bells;
  };
  const Case cases[] = {
      {"1e300", 10, 0, "1e300", 1},      {"-1e9", 8, 2, "-1e9", 1},
      {"123456", 8, 2, "123456", 1},     {"12345.67", 8, 2, "12345.67", 0},  // fits exactly
      {"-9999999", 8, 0, "-9999999", 0}, {"", 0, 2, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sim::SimPc pc;
    const size_t width = static_cast<size_t>(c.width);
    pc.files.write("TEST.DAT", record_of({{"K", 2}, {c.typed, width}, {"NN", 2}}));
    pc.type(sim::TAB, sim::TAB, sim::ESC);
    EditorRun run;
    run.table = table_of({field("K", 2), field("Amount", c.width, 'N', c.decimals), field("N", 2)});
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_EQ(pc.files.read("TEST.DAT"), record_of({{"K", 2}, {c.stored, width}, {"NN", 2}}));
    EXPECT_EQ(pc.bells, c.bells);
  }
}

// A field of width 0 takes no room in the record: its column shows the heading over blanks, Tab
// passes through it, and a key typed there changes nothing.
TEST(FieldMoves, AFieldOfWidthZeroIsVisitedAndHoldsNothing) {
  editor_test::EditorSession editor({{"Name", 4}, {"Gap", 0}, {"Value", 4}});
  editor.write_records({{"ABCD", "", "WXYZ"}, {"NEXT", "", "LAST"}});
  std::string row;
  uint16_t field_after_typing = 99;
  editor.pc.type(sim::TAB, 'x');
  editor.pc.checkpoint([&] {
    row = editor.text_at(editor.first_data_row(), 1, 15);
    field_after_typing = editor_state.cur_field;
  });
  editor.pc.type(sim::TAB, 'q', sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(row, "ABCD\xB3   \xB3WXYZ \xB3");
  EXPECT_EQ(field_after_typing, 1);
  EXPECT_EQ(editor.records(), (std::vector<std::string>{"ABCDqXYZ", "NEXTLAST"}));
  EXPECT_EQ(editor.pc.bells, 0);
}

TEST(FieldMoves, TabPastTheLastFieldGoesToTheNextRowsFirstField) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_records(1, 2));
  pc.type(sim::TAB, sim::TAB);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_record, 2u);
    EXPECT_EQ(editor_state.cur_field, 0);
    EXPECT_EQ(pc.cursor_row(), 14);
    EXPECT_EQ(pc.cursor_column(), 1);
    editor_test::expect_window_invariant();
  });
  pc.type(sim::ESC);
  ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
}

TEST(FieldMoves, ShiftTabAndLeftOnTheFirstFieldRingAndStay) {
  for (const sim::Key& key : {sim::SHIFT_TAB, sim::LEFT}) {
    sim::SimPc pc;
    pc.files.write("TEST.DAT", editor_test::small_records(1, 2));
    pc.type(key);
    pc.checkpoint([&] {
      EXPECT_EQ(pc.bells, 1);
      EXPECT_EQ(editor_state.cur_field, 0);
      EXPECT_EQ(editor_state.cur_record, 1u);
      EXPECT_EQ(pc.cursor_column(), 1);
    });
    pc.type(sim::RIGHT, sim::LEFT);  // Right and Left move between fields like Tab and Shift-Tab
    pc.checkpoint([&] {
      EXPECT_EQ(pc.bells, 1);
      EXPECT_EQ(editor_state.cur_field, 0);
    });
    pc.type(sim::ESC);
    ASSERT_EQ(run_editor(pc, EditorRun{}).returned, 0);
  }
}

TEST(FieldMoves, TabIntoAPartlyVisibleFieldScrollsItToTheLeftEdge) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", record_of({{"first", 30}, {"second", 30}, {"third", 30}}));
  pc.type(sim::TAB);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.first_shown_field, 0);
    EXPECT_EQ(pc.cursor_column(), 32);
  });
  pc.type(sim::TAB);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_field, 2);
    EXPECT_EQ(editor_state.first_shown_field, 2);
    EXPECT_EQ(pc.cursor_column(), 1);
    EXPECT_EQ(screen_bytes_at(pc, 11, 1, 6), "Three ");
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 6), "third ");
  });
  pc.type(sim::SHIFT_TAB);  // back onto the field left of the window
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_field, 1);
    EXPECT_EQ(editor_state.first_shown_field, 1);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 6), "second");
  });
  pc.type(sim::HOME);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_field, 0);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 6), "first ");
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("One", 30), field("Two", 30), field("Three", 30)});
  ASSERT_EQ(run_editor(pc, run).returned, 0);
}

TEST(FieldMoves, EndLandsOnTheLastShownFieldWhenTheLastAreHidden) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", record_of({{"a", 3}, {"b", 3}, {"c", 3}, {"d", 3}}));
  pc.type(sim::END);
  pc.checkpoint([&] {
    EXPECT_EQ(editor_state.cur_field, 1);
    EXPECT_EQ(editor_state.first_shown_field, 1);
    EXPECT_EQ(editor_state.cur_field_ordinal, 2);
    EXPECT_EQ(pc.cursor_column(), 1);
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 5), "b  \xB3\xCE");
  });
  pc.type(sim::HOME);
  pc.checkpoint([&] {
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 8),
              "a  \xB3"
              "b  \xB3");
  });
  pc.type(sim::ESC);
  EditorRun run;
  run.table = table_of({field("A", 3), field("B", 3), field("C", 3), field("D", 3)});
  run.table[2].hidden = 1;
  run.table[3].hidden = 1;
  ASSERT_EQ(run_editor(pc, run).returned, 0);
}

TEST(FieldHooks, RealHooksAreStoredAndHomeOrEndDoNotRedrawTheRow) {
  sim::SimPc pc;
  pc.files.write("TEST.DAT", editor_test::small_record("bob", "x"));
  pc.type(sim::END);  // leaves "Key" with End: stored, not drawn
  pc.checkpoint([&] {
    EXPECT_EQ(editor_test::row_text(0), "BOB x     ");
    EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "x   ");  // End shows "Value" at the left edge
  });
  pc.type(sim::HOME);  // the enter hook of "Key" marks the field
  pc.checkpoint([&] { EXPECT_EQ(editor_test::row_text(0), "<OB x     "); });
  pc.type(sim::TAB);  // Tab leaves "Key" again: upper case, drawn
  pc.checkpoint([&] { EXPECT_EQ(screen_bytes_at(pc, 13, 1, 4), "<OB "); });
  pc.type(sim::ESC);
  EditorRun run;
  run.options = [] {
    field_leave_hook[0] = editor_test::uppercase;
    field_enter_hook[0] = [](char* text) { text[0] = '<'; };
  };
  ASSERT_EQ(run_editor(pc, run).returned, 0);
  EXPECT_EQ(pc.files.read("TEST.DAT"), editor_test::small_record("<OB", "x"));
}

// A hidden field between shown ones is stepped over both ways, so what is typed next lands in
// the shown field and the hidden one keeps its bytes.
TEST(FieldMoves, MovesStepOverAHiddenFieldBetweenShownOnes) {
  for (const sim::Key& back : {sim::SHIFT_TAB, sim::LEFT}) {
    for (const sim::Key& forth : {sim::TAB, sim::RIGHT}) {
      sim::SimPc pc;
      pc.files.write("TEST.DAT", record_of({{"aaa", 3}, {"hhh", 3}, {"bbb", 3}}));
      pc.type(forth);
      pc.checkpoint([&] {
        EXPECT_EQ(editor_state.cur_field, 2);
        EXPECT_EQ(pc.cursor_column(), 5);
      });
      pc.type(back);
      pc.checkpoint([&] {
        EXPECT_EQ(editor_state.cur_field, 0);
        EXPECT_EQ(pc.cursor_column(), 1);
      });
      pc.type_text("y");
      pc.type(sim::ESC);
      EditorRun run;
      run.table = table_of({field("A", 3), field("H", 3), field("B", 3)});
      run.table[1].hidden = 1;
      ASSERT_EQ(run_editor(pc, run).returned, 0);
      EXPECT_EQ(pc.files.read("TEST.DAT"), record_of({{"yaa", 3}, {"hhh", 3}, {"bbb", 3}}));
      EXPECT_EQ(pc.bells, 0);
    }
  }
}

// Leaving an invalid date pushes back the opposite of Up and Down (Enter included, in mode 1,
// where it is Down), so the cursor comes back to the date; Right, Home and PgDn push nothing and
// the cursor stays where it went.
TEST(DateField, AnInvalidDateCallsBackUpDownAndEnterButNotRightHomeOrPageDown) {
  struct Case {
    const char* what;
    sim::Key key;
    uint32_t record;
    uint16_t field;
  };
  const Case cases[] = {
      {"Up", sim::UP, 2, 1},       {"Down", sim::DOWN, 2, 1}, {"Enter", sim::ENTER, 2, 1},
      {"Right", sim::RIGHT, 2, 2}, {"Home", sim::HOME, 2, 0}, {"PgDn", sim::PGDN, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    const auto record = [](const char* date) { return record_of({{"K", 2}, {date, 8}, {"N", 2}}); };
    pc.files.write("TEST.DAT", record("01/01/95") + record("13/01/95") + record("02/02/95"));
    pc.type(sim::DOWN, sim::TAB, c.key);  // onto the bad date, then away from it
    bool shown = false;
    pc.checkpoint([&] { shown = pc.shows("INVALID MONTH"); });
    pc.type(' ');  // closes the message
    uint32_t record_after = 0;
    uint16_t field_after = 99;
    pc.checkpoint([&] {
      record_after = editor_state.cur_record;
      field_after = editor_state.cur_field;
    });
    pc.type(sim::ESC);
    if (c.record == 2 && c.field == 1) pc.type(' ');  // Esc leaves the bad date: its message
    EditorRun run;
    run.mode = 1;
    run.table = table_of({field("K", 2), field("Date", 8, 'D'), field("N", 2)});
    ASSERT_EQ(run_editor(pc, run).returned, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(record_after, c.record);
    EXPECT_EQ(field_after, c.field);
    EXPECT_EQ(pc.keys_left(), 0u);
  }
}

// Shift-Tab lays the columns out again when the field it goes to is left of the window, or when
// the window shows a single field: past hidden leading fields it stops on the first shown one
// with the bell, and a field wider than the window is always shown from its own start.
TEST(FieldMoves, ShiftTabLaysOutPastHiddenLeadingFieldsAndAFieldWiderThanTheWindow) {
  struct Step {
    sim::Key key;
    uint16_t field;  // then the current field, which is also the leftmost column
    int bells;       // rung so far
  };
  struct Case {
    const char* what;
    editor_test::Table table;
    std::vector<Step> steps;
  };
  const auto hidden = [](field_def f) {
    f.hidden = 1;
    return f;
  };
  const Case cases[] = {
      {"a hidden field, one wide field between two narrow ones",
       table_of({hidden(field("H", 3)), field("A", 40), field("W", 100), field("B", 5)}),
       {{sim::TAB, 2, 0},
        {sim::TAB, 3, 0},
        {sim::SHIFT_TAB, 2, 0},
        {sim::SHIFT_TAB, 1, 0},
        {sim::SHIFT_TAB, 1, 1}}},
      {"two hidden fields before a field wider than the window",
       table_of({hidden(field("H1", 3)), hidden(field("H2", 3)), field("W", 100), field("B", 5)}),
       {{sim::SHIFT_TAB, 2, 1}, {sim::TAB, 3, 1}, {sim::SHIFT_TAB, 2, 1}}},
      {"a hidden field between a narrow field and one wider than the window",
       table_of({field("A", 40), hidden(field("H", 3)), field("W", 100)}),
       {{sim::TAB, 2, 0}, {sim::SHIFT_TAB, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    int step = 0;
    for (const Step& s : c.steps) {
      pc.type(s.key);
      pc.checkpoint([&pc, &step, s] {
        SCOPED_TRACE(step++);
        const auto& e = editor_state;
        EXPECT_EQ(e.cur_field, s.field);
        EXPECT_EQ(e.first_shown_field, static_cast<int16_t>(s.field));
        EXPECT_EQ(pc.cursor_column(), e.left_x);
        EXPECT_EQ(screen_bytes_at(pc, 11, 1, 1)[0], e.field_defs[s.field].name[0]);
        EXPECT_EQ(pc.bells, s.bells);
      });
    }
    pc.type(sim::ESC);
    EditorRun run;
    run.table = c.table;
    ASSERT_EQ(run_editor(pc, run).returned, 0);
  }
}

}  // namespace
