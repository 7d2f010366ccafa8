// Typing inside a field: overwriting, moves, Backspace, Delete, Insert, pictures, read-only
// fields and sideways scrolling, driven through the editor with typed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace {

using editor_test::Column;
using editor_test::EditorSession;

std::vector<sim::Key> text_keys(const std::string& text) {
  std::vector<sim::Key> keys;
  for (char c : text) keys.push_back(sim::ch(c));
  return keys;
}

std::vector<sim::Key> operator+(std::vector<sim::Key> a, const std::vector<sim::Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const sim::Key CODE_2_WITHOUT_CTRL{{0x30, 2, 0}};
const sim::Key CODE_4_WITHOUT_CTRL{{0x20, 4, 0}};

struct EditCase {
  const char* name;
  Column column;
  const char* before;          // the field's text in record 1
  std::vector<sim::Key> keys;  // typed with the cursor on the field as the editor starts
  std::string after;           // the field in the file once Esc has saved it
  int cursor;                  // the cursor's column in the field after the keys
  int bells;
};

TEST(FieldEdit, KeySequencesGiveTheFieldTextCursorAndBell) {
  const Column text4{"Text", 4};
  const Column date{"Date", 8, 'D'};
  const Column read_only{"Text", 4, 'C', 1};
  const Column one{"T", 1};
  const Column priced{"Price", 4, 'C', 0, "$   "};
  const std::vector<EditCase> cases = {
      {"the first key replaces the first position", text4, "ABCD", text_keys("x"), "xBCD", 1, 0},
      {"Backspace as the first key is refused silently", text4, "ABCD", std::vector{sim::BACKSPACE},
       "ABCD", 0, 0},
      {"typing on the last position overwrites it and Right stays", text4, "ABCD",
       text_keys("wxyzq") + std::vector{sim::RIGHT}, "wxyq", 3, 0},
      {"Backspace blanks the position before the cursor", text4, "ABCD",
       text_keys("xy") + std::vector{sim::BACKSPACE}, "x CD", 1, 0},
      {"Left and Backspace on the first position ring", text4, "ABCD",
       text_keys("x") + std::vector{sim::LEFT, sim::LEFT, sim::BACKSPACE}, "xBCD", 0, 2},
      {"Left then Right move inside the field", text4, "ABCD",
       text_keys("xy") + std::vector{sim::LEFT, sim::LEFT, sim::RIGHT} + text_keys("z"), "xzCD", 2,
       0},
      {"a date fills and jumps the slashes", date, "", text_keys("123195"), "12/31/95", 7, 0},
      {"after two digits the cursor is past the slash", date, "", text_keys("12"), "12/  /  ", 3,
       0},
      {"Backspace after the jump steps over the slash", date, "",
       text_keys("12") + std::vector{sim::BACKSPACE}, "1 /  /  ", 1, 0},
      {"Delete on the first position pulls the rest left", text4, "ABCD", std::vector{sim::DELETE},
       "BCD ", 0, 0},
      {"Insert after Delete opens a blank", text4, "ABCD", std::vector{sim::DELETE, sim::INSERT},
       " BCD", 0, 0},
      {"Insert on a full field rings and changes nothing", text4, "ABCD", std::vector{sim::INSERT},
       "ABCD", 0, 1},
      {"Insert inside the field pushes the rest right", text4, "ABC ",
       text_keys("x") + std::vector{sim::INSERT}, "x BC", 1, 0},
      {"Delete inside the field", text4, "ABCD", text_keys("x") + std::vector{sim::DELETE}, "xCD ",
       1, 0},
      {"a read-only field only moves the cursor", read_only, "ABCD",
       text_keys("xy") + std::vector{sim::BACKSPACE, sim::DELETE, sim::INSERT, sim::RIGHT}, "ABCD",
       2, 0},
      {"a one-character field is replaced by every key", one, "A", text_keys("xyz"), "z", 0, 0},
      {"code 4 without Ctrl is typed as character 4", text4, "ABCD",
       text_keys("x") + std::vector{CODE_4_WITHOUT_CTRL}, "x\004CD", 2, 0},
      {"code 2 without Ctrl is typed as character 2", text4, "ABCD",
       text_keys("x") + std::vector{CODE_2_WITHOUT_CTRL}, "x\002CD", 2, 0},
      {"F2 inside a field is typed as character 188", text4, "ABCD",
       text_keys("x") + std::vector{sim::F2}, "x\274CD", 2, 0},
      {"F3 as the first key is typed as character 189", text4, "ABCD", std::vector{sim::F3},
       "\275BCD", 1, 0},
      {"code 7 is stored silently, a line feed becomes a blank", text4, "ABCD",
       text_keys("x") + std::vector{sim::ctrl('g'), sim::ctrl('j')}, "x\x07 D", 3, 0},
      {"a fixed first position is kept and skipped", priced, "$123", text_keys("98"), "$983", 3, 0},
      {"Backspace stops at a fixed first position", priced, "$123",
       text_keys("9") + std::vector{sim::BACKSPACE, sim::BACKSPACE}, "$ 23", 1, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession editor({c.column, {"Other", 4}});
    editor.write_records({{c.before, "WXYZ"}, {"NEXT", "LAST"}});
    for (const sim::Key& key : c.keys) editor.pc.type(key);
    int cursor_row = -1;
    int cursor = -1;
    int bells = -1;
    editor.pc.checkpoint([&] {
      cursor_row = editor.pc.cursor_row();
      cursor = editor.pc.cursor_column() - editor.first_column();
      bells = editor.pc.bells;
    });
    editor.pc.type(sim::ESC, sim::ESC);  // the second closes a date's error message
    EXPECT_EQ(editor.run(), 0);
    EXPECT_EQ(cursor_row, editor.first_data_row());
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_EQ(bells, c.bells);
    ASSERT_GE(editor.records().size(), 2u);
    EXPECT_EQ(editor.records()[0], std::string(c.after) + "WXYZ");
  }
}

// Inside a field Ctrl-B and Ctrl-Tab end the edit as Tab; the key loop, seeing Ctrl still held,
// takes that Tab as code 2 and does nothing, so the next key edits the same field again.
TEST(FieldEdit, KeysThatEndTheEditStoreTheTextFirst) {
  struct Case {
    const char* name;
    sim::Key key;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"Tab", sim::TAB, {"pBCDqXYZ", "sEXTLAST"}},
      {"Ctrl-B", sim::ctrl('b'), {"qBCDsXYZ", "NEXTLAST"}},
      {"Ctrl-Tab", sim::CTRL_TAB, {"qBCDsXYZ", "NEXTLAST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession editor({{"Name", 4}, {"Other", 4}});
    editor.write_records({{"ABCD", "WXYZ"}, {"NEXT", "LAST"}});
    // Enter moves on as Tab does: from the last field to the first field of the next row.
    editor.pc.type('p', c.key, 'q', sim::ENTER, 's', sim::ESC);
    EXPECT_EQ(editor.run(), 0);
    EXPECT_EQ(editor.records(), c.records);
  }
}

TEST(FieldEdit, CtrlDInsideAFieldEndsTheEditAndAsksForTheCount) {
  EditorSession editor({{"Name", 4}});
  editor.write_records({{"ABCD"}, {"NEXT"}});
  std::string prompt;
  editor.pc.type('x', sim::CTRL_D);
  editor.pc.checkpoint([&] { prompt = editor.text_at(13, 6, 26); });
  editor.pc.type(sim::ENTER, sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(prompt, " HOW MANY ROWS TO DELETE ?");
  EXPECT_EQ(editor.records(), (std::vector<std::string>{"xBCD", "NEXT"}));
}

TEST(FieldEdit, TypingIntoARowWithoutARecordStartsFromTheEmptyRecord) {
  EditorSession editor({{"Code", 5, 'C', 0, "  -  "}, {"Other", 4}});
  editor.write_records({{"12-34", "WXYZ"}, {"NEXT", "LAST"}});
  editor.pc.checkpoint([&] { editor_state.sa[0][0] = '\0'; });
  std::string shown;
  editor.pc.type('9');
  editor.pc.checkpoint([&] { shown = editor.text_at(editor.first_data_row(), 1, 5); });
  editor.pc.type(sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(shown, "9 -  ");
  EXPECT_EQ(editor.records()[0], "9 -      ");
}

// The row's colours after an edit are the ones the whole window is drawn with, zebra rows
// included; while the edit runs the field shows the editing colours (grey on monochrome).
TEST(FieldEdit, EditingColoursAndTheRowColoursAfterwards) {
  struct ColourCase {
    const char* name;
    char mono_flag;
    uint8_t editing;
    uint8_t second_row;
  };
  const std::vector<ColourCase> cases = {
      {"colour", ' ', 0x70, 0x74},  // 15 on 4 swapped on every second row
      {"monochrome", 'M', 0x07, 0x4F},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession editor({{"Name", 4}, {"Other", 4}});
    editor.write_records({{"AAAA", "1111"}, {"BBBB", "2222"}, {"CCCC", "3333"}});
    editor.setup.options = [&] { editor_state.mono_flag = c.mono_flag; };
    const int row = editor.first_data_row() + 1;
    uint8_t before = 0;
    uint8_t editing = 0;
    uint8_t after = 0;
    std::string shown;
    editor.pc.type(sim::DOWN);
    editor.pc.checkpoint([&] { before = editor.pc.attribute(row, 2); });
    editor.pc.type('x');
    editor.pc.checkpoint([&] { editing = editor.pc.attribute(row, 2); });
    editor.pc.type(sim::UP);  // ends the edit; moving within the window redraws nothing
    editor.pc.checkpoint([&] {
      after = editor.pc.attribute(row, 2);
      shown = editor.text_at(row, 1, 4);
    });
    editor.pc.type(sim::ESC);
    EXPECT_EQ(editor.run(), 0);
    EXPECT_EQ(before, c.second_row);
    EXPECT_EQ(editing, c.editing);
    EXPECT_EQ(after, c.second_row);
    EXPECT_EQ(shown, "xBBB");
  }
}

// After an edit ends on a field with a fixed first character, the next edit of the same field
// starts on the same column again.
TEST(FieldEdit, AFixedPrefixDoesNotDriftBetweenEdits) {
  EditorSession editor({{"Price", 4, 'C', 0, "$   "}, {"Other", 4}});
  editor.write_records({{"$123", "WXYZ"}, {"NEXT", "LAST"}});
  std::string shown;
  editor.pc.type('x', sim::F1, sim::ESC, 'y');
  editor.pc.checkpoint([&] { shown = editor.text_at(editor.first_data_row(), 1, 6); });
  editor.pc.type(sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(shown, "$y23 \xB3");  // the heading makes the column five wide
  EXPECT_EQ(editor.records()[0], "$y23WXYZ");
}

// Home and End put the cursor on a fixed first character's field where Tab does: past it, so
// that what is typed next stays inside the field and the frame stays whole.
TEST(FieldEdit, HomeAndEndLandPastAFixedFirstCharacterAsTabDoes) {
  const struct {
    const char* what;
    std::vector<sim::Key> keys;
  } cases[] = {
      {"Home", {sim::TAB, sim::HOME}},
      {"End onto the last field", {sim::END}},
      {"Shift-Tab, for comparison", {sim::TAB, sim::SHIFT_TAB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool price_last = std::string(c.what).rfind("End", 0) == 0;
    std::vector<Column> columns{{"Price", 4, 'C', 0, "$   "}, {"Other", 4}};
    if (price_last) std::swap(columns[0], columns[1]);
    EditorSession editor(columns);
    editor.write_records(price_last ? std::vector<std::vector<std::string>>{{"WXYZ", "$123"}}
                                    : std::vector<std::vector<std::string>>{{"$123", "WXYZ"}});
    for (const sim::Key& key : c.keys) editor.pc.type(key);
    int cursor = -1;
    editor.pc.checkpoint([&] { cursor = editor.pc.cursor_column(); });
    editor.pc.type('y');
    std::string shown;
    editor.pc.checkpoint([&] { shown = editor.text_at(editor.first_data_row(), 0, 7); });
    editor.pc.type(sim::ESC);
    EXPECT_EQ(editor.run(), 0);
    EXPECT_EQ(cursor, 2);  // past the frame and the "$"
    EXPECT_EQ(shown, "\xBA$y23 \xB3");
    EXPECT_EQ(editor.records()[0], price_last ? "WXYZ$y23" : "$y23WXYZ");
  }
}

// A field of 30 characters in a window 20 columns wide.
class WideField : public ::testing::Test {
 protected:
  static constexpr int WIDTH = 20;
  static constexpr int HEADING_ROW = 2;
  static constexpr int DATA_ROW = 4;
  EditorSession editor{{{"ABCDEFGHIJKLMNOPQRSTUVWXY", 30}}};

  struct View {
    std::string heading;
    std::string row;
    int cursor = -1;
  };
  void SetUp() override {
    editor.setup.top = 0;
    editor.setup.bottom = 10;
    editor.setup.right = WIDTH + 1;
    editor.write_records({{""}, {"LAST"}});
  }
  void look(View& view) {
    editor.pc.checkpoint([this, &view] {
      view.heading = editor.text_at(HEADING_ROW, 1, WIDTH);
      view.row = editor.text_at(DATA_ROW, 1, WIDTH);
      view.cursor = editor.pc.cursor_column();
    });
  }
};

TEST_F(WideField, ScrollsOneColumnPerCharacterAndBack) {
  const std::string typed = "abcdefghijklmnopqrstuvwxy";
  View last_visible, first_scroll, five_more, back_at_edge, scrolled_back, ended;
  editor.pc.type_text(typed.substr(0, 19));
  look(last_visible);
  editor.pc.type_text(typed.substr(19, 1));
  look(first_scroll);
  editor.pc.type_text(typed.substr(20));
  look(five_more);
  for (int i = 0; i < 19; ++i) editor.pc.type(sim::LEFT);
  look(back_at_edge);
  editor.pc.type(sim::LEFT);
  look(scrolled_back);
  editor.pc.type(sim::UP);  // ends the edit on record 1: the key itself draws nothing
  look(ended);
  editor.pc.type(sim::ESC);
  EXPECT_EQ(editor.run(), 0);

  EXPECT_EQ(last_visible.heading, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(last_visible.row, "abcdefghijklmnopqrs ");
  EXPECT_EQ(last_visible.cursor, WIDTH);
  EXPECT_EQ(first_scroll.heading, "BCDEFGHIJKLMNOPQRSTU");
  EXPECT_EQ(first_scroll.row, "bcdefghijklmnopqrst ");
  EXPECT_EQ(first_scroll.cursor, WIDTH);
  EXPECT_EQ(five_more.heading, "GHIJKLMNOPQRSTUVWXY ");
  EXPECT_EQ(five_more.row, "ghijklmnopqrstuvwxy ");
  EXPECT_EQ(five_more.cursor, WIDTH);
  EXPECT_EQ(back_at_edge.heading, five_more.heading);
  EXPECT_EQ(back_at_edge.cursor, 1);
  EXPECT_EQ(scrolled_back.heading, "FGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(scrolled_back.row, "fghijklmnopqrstuvwxy");
  EXPECT_EQ(scrolled_back.cursor, 1);
  EXPECT_EQ(ended.heading, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(ended.row, "abcdefghijklmnopqrst");
  EXPECT_EQ(ended.cursor, 1);
  EXPECT_EQ(editor.records()[0], typed + "     ");
}

// Delete while the field is scrolled, then a scroll: the window shows what the field holds, the
// blank that Delete leaves at the end included.
TEST_F(WideField, DeleteWhileScrolledLeavesNoStaleCells) {
  editor.write_records({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}, {"LAST"}});
  View deleted, scrolled;
  editor.pc.type('a');
  for (int i = 0; i < 27; ++i) editor.pc.type(sim::RIGHT);  // onto "2", the window scrolled by 9
  editor.pc.type(sim::DELETE);
  look(deleted);
  editor.pc.type(sim::RIGHT);  // onto the last position: the window scrolls by one more
  look(scrolled);
  editor.pc.type(sim::UP, sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(deleted.row, "JKLMNOPQRSTUVWXYZ013");
  EXPECT_EQ(scrolled.row, "KLMNOPQRSTUVWXYZ013 ");
  EXPECT_EQ(scrolled.cursor, WIDTH);
  EXPECT_EQ(editor.records()[0], "aBCDEFGHIJKLMNOPQRSTUVWXYZ013 ");
}

}  // namespace
