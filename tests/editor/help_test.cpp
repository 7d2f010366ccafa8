// F1: the help window over the editor, closed by any key, the screen put back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/sim/golden.h"

namespace {

using editor_test::EditorSession;

TEST(Help, ShowsTheEditingKeys) {
  EditorSession editor({{"Name", 4}, {"Other", 4}});
  editor.write_records({{"ABCD", "WXYZ"}, {"NEXT", "LAST"}});
  std::string screen;
  editor.pc.type(sim::F1);
  // Checkpoints are queued with the keys and run when their turn comes, so the screen is copied
  // after F1 and before the first Esc, while the help is still up. That Esc closes the help and
  // the second one leaves the editor.
  editor.pc.checkpoint([&] { screen = sim::screen_with_attributes(editor.pc); });
  editor.pc.type(sim::ESC, sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_TRUE(sim::matches_golden("help_screen", screen));
}

// Whatever closes the help has no other effect: Esc does not leave, F2 does not print, a
// character is not typed, an arrow does not move.
TEST(Help, AnyKeyOnlyClosesItAndTheScreenComesBackExactly) {
  // C4h is 80h plus F10's extended code 44h. Coming in as a plain character, it must close the
  // help like the other keys and not pass for F10, which would leave the editor.
  const std::vector<std::pair<const char*, sim::Key>> closing = {
      {"Esc", sim::ESC},
      {"F1", sim::F1},
      {"F2", sim::F2},
      {"Up", sim::UP},
      {"Down", sim::DOWN},
      {"a character", sim::ch('q')},
      {"a frame glyph with F10's code", sim::ch('\xC4')},
  };
  for (const auto& [name, key] : closing) {
    SCOPED_TRACE(name);
    EditorSession editor({{"Name", 4}, {"Other", 4}});
    editor.write_records({{"ABCD", "WXYZ"}, {"NEXT", "LAST"}});
    std::vector<uint8_t> before, after;
    int before_row = -1, before_column = -1, after_row = -1, after_column = -1;
    std::string help_row;
    editor.pc.type(sim::TAB);  // somewhere other than the start
    editor.pc.checkpoint([&] {
      before = editor.pc.screen_bytes();
      before_row = editor.pc.cursor_row();
      before_column = editor.pc.cursor_column();
    });
    editor.pc.type(sim::F1);
    editor.pc.checkpoint([&] { help_row = editor.text_at(2, 2, 10); });
    editor.pc.type(key);
    editor.pc.checkpoint([&] {
      after = editor.pc.screen_bytes();
      after_row = editor.pc.cursor_row();
      after_column = editor.pc.cursor_column();
    });
    // Tab put the cursor on the second field of record 1, so Z must replace its W, giving ZXYZ. A
    // closing key that was also typed or also moved the cursor would send Z elsewhere.
    editor.pc.type('Z', sim::ESC);
    EXPECT_EQ(editor.run(), 0);
    // Shows that the help really opened; without it, equal screens before and after would prove
    // nothing.
    EXPECT_EQ(help_row, "ENTER     ");
    EXPECT_EQ(after, before);
    EXPECT_EQ(after_row, before_row);
    EXPECT_EQ(after_column, before_column);
    EXPECT_EQ(editor.records(), (std::vector<std::string>{"ABCDZXYZ", "NEXTLAST"}));
    EXPECT_EQ(editor.pc.printer, "");
  }
}

TEST(Help, F1WhileTypingKeepsTheTypedText) {
  EditorSession editor({{"Name", 4}, {"Other", 4}});
  editor.write_records({{"ABCD", "WXYZ"}, {"NEXT", "LAST"}});
  std::string help_row;
  editor.pc.type('x', 'y', sim::F1);
  editor.pc.checkpoint([&] { help_row = editor.text_at(19, 2, 10); });
  editor.pc.type(sim::ESC, sim::ESC);
  EXPECT_EQ(editor.run(), 0);
  EXPECT_EQ(help_row, "F10       ");
  // x and y had replaced A and B when F1 came, and the rest of the field must survive the help
  // too.
  EXPECT_EQ(editor.records()[0], "xyCDWXYZ");
}

}  // namespace
