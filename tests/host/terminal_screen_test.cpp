// The screen as a real terminal shows it: the back end's output run through libvterm.
#include "host/terminal/terminal_screen.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "tests/host/vterm_terminal.h"

namespace {

using host_test::VtermTerminal;

// The tests share one picture of the PC screen, changed with put and clear and sent by show.
// Nothing clears the frame or its cells when a test stops the screen and starts it on another
// terminal, so a later round begins with what the round before left there.
class TerminalScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    clear(0x07);
  }
  // Some tests have already stopped the screen themselves, and then stop runs a second time here,
  // so it has to accept a screen that is not running.
  void TearDown() override { screen.stop(); }

  // Puts a new terminal in place of the old one, which is destroyed by the assignment. A test that
  // calls this twice must stop the screen first, or the screen would still be attached to a
  // terminal that is gone.
  void start(const char* type, host::BlinkSetting blink = host::BlinkSetting::BLINK, int rows = 25,
             int columns = 80) {
    term = std::make_unique<VtermTerminal>(rows, columns);
    host::ScreenSetup setup = host_test::screen_setup(*term, type);
    setup.blink = blink;
    std::string error;
    // A failed ASSERT returns from this helper but not from the test that called it, so the test
    // runs on with a recorded failure.
    ASSERT_TRUE(screen.start(setup, error)) << error;
    // Takes the start-up sequences out of the way, so that the next show returns just the bytes of
    // its own drawing.
    term->pump();
  }

  void clear(uint8_t attribute) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = attribute;
    }
  }
  // A cell is a character byte followed by its attribute, and rows are 80 cells wide whatever the
  // terminal's width. Row 24, column 79 gives bytes 3998 and 3999, the last two; nothing checks
  // the range.
  void put(int row, int column, uint8_t character, uint8_t attribute) {
    cells[(row * 80 + column) * 2] = character;
    cells[(row * 80 + column) * 2 + 1] = attribute;
  }
  // Draws the frame and returns what went to the terminal.
  std::string show() {
    frame.cells = cells.data();
    screen.draw(frame);
    return term->pump();
  }

  // Declared before the screen, so it is destroyed after it: members go in reverse order, and the
  // screen may still need its terminal.
  std::unique_ptr<VtermTerminal> term;
  host::TerminalScreen screen;
  std::array<uint8_t, 4000> cells{};
  pc::Frame frame{};
};

TEST_F(TerminalScreenTest, ShowsGlyphsAndColoursOnTerminalsOfEveryDepth) {
  struct Case {
    const char* type;
    int banner_fg, banner_bg;  // 0xB0 in 71h: blue on light grey
    int title_fg, title_bg;    // 'P' in 1Fh: bright white on blue
    bool title_bold;
  };
  // PC attributes and terminals number colours differently: blue is 1 in an attribute and 4 on a
  // terminal. 1Fh is therefore foreground 15 on background 4 with 256 colours, while plain xterm
  // gets foreground 7 and bold in place of 15.
  const Case cases[] = {{"xterm-256color", 4, 7, 15, 4, false}, {"xterm", 4, 7, 7, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    start(c.type);
    put(0, 0, 0xC9, 0x71);
    put(0, 1, 0xB0, 0x71);
    put(11, 50, 'P', 0x1F);
    show();
    EXPECT_EQ(term->glyph(0, 0), U'\u2554');
    EXPECT_EQ(term->glyph(0, 1), U'\u2591');
    EXPECT_EQ(term->foreground(0, 1), c.banner_fg);
    EXPECT_EQ(term->background(0, 1), c.banner_bg);
    EXPECT_EQ(term->glyph(11, 50), U'P');
    EXPECT_EQ(term->foreground(11, 50), c.title_fg);
    EXPECT_EQ(term->background(11, 50), c.title_bg);
    EXPECT_EQ(term->cell(11, 50).attrs.bold, c.title_bold);
    // The next round's start replaces the terminal, so the screen has to let go of this one first.
    screen.stop();
  }
}

TEST_F(TerminalScreenTest, ControlBytesInTheScreenShowAsGlyphsAndChangeNothingElse) {
  start("xterm-256color");
  // A phone list whose records hold ESC, BEL, CR, LF, BS, the C1 CSI byte and NUL.
  const std::string record = std::string("JOHN\x1b[2J\x07\r\n\b", 12) + "\x9b" + "5c" +
                             std::string(1, '\0') + "555\x1b]0;x\x07";
  for (int r = 9; r < 23; ++r) {
    for (int c = 0; c < 80; ++c) {
      // The record is 25 bytes long and a row holds 80, so a row begins 5 bytes further into the
      // record than the row above. The control bytes thus land in varying columns, and sequences
      // run over the row ends.
      put(r, c, static_cast<uint8_t>(record[(r * 80 + c) % record.size()]), 0x1E);
    }
  }
  frame.cursor_row = 10;
  frame.cursor_column = 2;
  show();
  // The rows outside the list are compared too. A clear, a line feed or a backspace that was
  // obeyed would blank or shift cells there, even where the list itself had been drawn correctly.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const uint8_t character = cells[(r * 80 + c) * 2];
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
      ASSERT_EQ(term->glyph(r, c), cp437_to_unicode(character));
    }
  }
  EXPECT_EQ(term->cursor_row(), 10);
  EXPECT_EQ(term->cursor_column(), 2);
  // BEL occurs twice in the record, once alone and once as the end of a title sequence. Neither
  // may reach the terminal as a control.
  EXPECT_EQ(term->bells(), 0);
}

TEST_F(TerminalScreenTest, WritesOnlyWhatChanged) {
  start("xterm-256color");
  put(5, 5, 'A', 0x1F);
  // The first draw brings the terminal level with the whole frame; what follows is measured
  // against that.
  show();
  EXPECT_EQ(show(), "") << "an unchanged frame writes nothing";
  put(5, 6, 'B', 0x1F);
  const std::string bytes = show();
  EXPECT_EQ(term->glyph(5, 6), U'B');
  EXPECT_EQ(bytes.find('A'), std::string::npos) << "the unchanged cell is not sent again";
  EXPECT_LT(bytes.size(), 64u) << "a cursor move, colours, the character, and the cursor back "
                               << testing::PrintToString(bytes);
}

TEST_F(TerminalScreenTest, BlinkBrightBackgroundAndCursor) {
  start("xterm-256color");
  // In 8Eh, bit 7 is set, the background is 0 and the foreground is 14. Bit 7 means blinking here,
  // and a brighter background in the second half of the test.
  put(3, 3, '*', 0x8E);
  frame.cursor_row = 20;
  frame.cursor_column = 70;
  show();
  EXPECT_TRUE(term->cell(3, 3).attrs.blink);
  EXPECT_EQ(term->background(3, 3), 0);
  EXPECT_EQ(term->cursor_row(), 20);
  EXPECT_EQ(term->cursor_column(), 70);
  EXPECT_TRUE(term->cursor_visible());
  frame.cursor_visible = false;
  show();
  EXPECT_FALSE(term->cursor_visible());
  screen.stop();

  // The cells are still those of the first half. With bright backgrounds, bit 7 of 8Eh adds 8 to
  // background 0, which gives colour 8 and no blinking.
  start("xterm-256color", host::BlinkSetting::BRIGHT);
  show();
  EXPECT_FALSE(term->cell(3, 3).attrs.blink);
  EXPECT_EQ(term->background(3, 3), 8);
}

TEST_F(TerminalScreenTest, TogglesBlinkingCellsItselfWhenAsked) {
  start("xterm-256color", host::BlinkSetting::TOGGLE);
  put(1, 1, 'X', 0x87);
  show();
  ASSERT_TRUE(screen.blinks_itself());
  // The terminal is not asked to blink, since the screen hides and shows the character itself.
  // Both at once would blink out of step.
  EXPECT_FALSE(term->cell(1, 1).attrs.blink);
  EXPECT_EQ(term->glyph(1, 1), U'X');
  // toggle_blink draws without a new frame, so the test needs a pump and no show. The first call
  // hides the character, the second brings it back.
  screen.toggle_blink();
  term->pump();
  EXPECT_EQ(term->glyph(1, 1), U' ');
  screen.toggle_blink();
  term->pump();
  EXPECT_EQ(term->glyph(1, 1), U'X');
}

TEST_F(TerminalScreenTest, TerminalWithoutColourUsesReverseAndBold) {
  start("vt100");
  // With no colours to use, 71h is told apart by its light background, which becomes reverse, and
  // 1Fh by its bright foreground, which becomes bold.
  put(0, 0, 'r', 0x71);
  put(0, 1, 'b', 0x1F);
  show();
  EXPECT_TRUE(term->cell(0, 0).attrs.reverse);
  EXPECT_TRUE(term->cell(0, 1).attrs.bold);
  EXPECT_EQ(term->foreground(0, 0), -1) << "no colour asked of a terminal without any";
}

TEST_F(TerminalScreenTest, MonochromeFrameFollowsTheMonochromeAdapter) {
  start("xterm-256color");
  // On a monochrome adapter these bits are not colours: 01h is underlined, 70h is dark on light
  // and 00h is invisible. The 'i' therefore has to appear as a space, though the cell holds a
  // letter.
  put(0, 0, 'u', 0x01);
  put(0, 1, 'r', 0x70);
  put(0, 2, 'i', 0x00);
  frame.monochrome = true;
  show();
  EXPECT_TRUE(term->cell(0, 0).attrs.underline);
  EXPECT_EQ(term->foreground(0, 1), 0);
  EXPECT_EQ(term->background(0, 1), 7);
  EXPECT_EQ(term->glyph(0, 2), U' ');
}

TEST_F(TerminalScreenTest, SmallTerminalShowsANoticeAndTheScreenComesBack) {
  start("xterm-256color");
  put(0, 0, 0xC9, 0x71);
  put(24, 79, 'Z', 0x4F);
  frame.cursor_row = 11;
  frame.cursor_column = 50;
  show();
  term->resize(20, 30);
  // The terminal must have its new size before the screen is told, because resize takes no size
  // and has to find it out.
  screen.resize();
  term->pump();
  EXPECT_TRUE(screen.too_small());
  std::string notice;  // wrapped at words within the 30 columns
  for (int r = 0; r < 20; ++r) {
    const std::string row = term->row_text(r);
    // Column 29 is the last of the 30 and has to stay blank, so the notice keeps to the 29 before
    // it.
    EXPECT_EQ(row.substr(29).find_first_not_of(' '), std::string::npos)
        << "row " << r << ": " << row;
    // Trailing blanks are cut and one space joins the rows, so the wrapped words read as one
    // sentence again. For a blank row find_last_not_of gives npos, npos + 1 wraps to 0, and
    // nothing but the space is added.
    notice += row.substr(0, row.find_last_not_of(' ') + 1) + " ";
  }
  EXPECT_NE(notice.find("pagedial needs a terminal of at least 80 x 25 (this one is 30 x 20)"),
            std::string::npos)
      << notice;
  put(1, 1, 'N', 0x07);  // the program carries on meanwhile
  // The frame cannot be seen at this size, but the change in it must not be lost: 'N' is looked
  // for after the terminal has grown.
  show();
  term->resize(30, 100);
  screen.resize();
  // No show comes between the resize and the checks, so the screen has to repaint the picture from
  // resize alone.
  term->pump();
  EXPECT_FALSE(screen.too_small());
  EXPECT_EQ(term->glyph(0, 0), U'\u2554');
  EXPECT_EQ(term->glyph(1, 1), U'N');
  EXPECT_EQ(term->glyph(24, 79), U'Z');
  // 4Fh has background 4, red on a PC, and red is colour 1 on a terminal.
  EXPECT_EQ(term->background(24, 79), 1);
  // These columns are empty in the frame, so text still standing there would be left over from the
  // notice.
  EXPECT_EQ(term->row_text(0).substr(3, 10), std::string(10, ' '));
  EXPECT_EQ(term->cursor_row(), 11);
  EXPECT_EQ(term->cursor_column(), 50);
}

// What libvterm shows for a VT100 line-drawing letter.
char32_t drawn_line(char32_t letter) {
  // A look drawn with line_drawing set carries a VT100 letter, while the terminal reports the line
  // it displays. Translating the letter lets the two be compared; a letter outside the list comes
  // back as it is.
  switch (letter) {
    case 'q':
      return U'\u2500';
    case 'x':
      return U'\u2502';
    case 'l':
      return U'\u250C';
    case 'k':
      return U'\u2510';
    case 'm':
      return U'\u2514';
    case 'j':
      return U'\u2518';
    case 't':
      return U'\u251C';
    case 'u':
      return U'\u2524';
    case 'v':
      return U'\u2534';
    case 'w':
      return U'\u252C';
    case 'n':
      return U'\u253C';
    case 'a':
      return U'\u2592';
    default:
      return letter;
  }
}

// Every cell of the terminal shows the look cell_look gives its character and attribute: the
// glyph, and the colours and attributes that show (a blank shows only its background).
void expect_every_cell_shows_its_look(const VtermTerminal& term, const host::TerminalScreen& screen,
                                      const std::array<uint8_t, 4000>& cells,
                                      const host::CellMode& mode) {
  // The loops end after three bad cells. One misplaced sequence can spoil the rest of the screen,
  // and 2000 failures would bury the first.
  int wrong = 0;
  for (int r = 0; r < 25 && wrong < 3; ++r) {
    for (int c = 0; c < 80 && wrong < 3; ++c) {
      const uint8_t character = cells[(r * 80 + c) * 2];
      const uint8_t attribute = cells[(r * 80 + c) * 2 + 1];
      // The wanted look is worked out from the traits of the running screen, so the screen must be
      // started. What is tested is that drawing reaches this look, not that the look is well
      // chosen; tests with fixed colours do that.
      const host::CellLook look = host::cell_look(character, attribute, screen.traits(), mode);
      const VTermScreenCell shown = term.cell(r, c);
      // A space without underline or reverse shows no ink, so its foreground, bold and blink may
      // differ from the look. The screen is free to write it with whatever pen it has, as long as
      // the background is right.
      const bool blank = look.glyph == U' ' && !look.underline && !look.reverse;
      const char32_t glyph = look.line_drawing ? drawn_line(look.glyph) : look.glyph;
      const bool right =
          term.glyph(r, c) == glyph && term.background(r, c) == look.background &&
          bool(shown.attrs.underline) == look.underline &&
          bool(shown.attrs.reverse) == look.reverse &&
          (blank || (term.foreground(r, c) == look.foreground &&
                     bool(shown.attrs.bold) == look.bold && bool(shown.attrs.blink) == look.blink));
      if (!right) {
        ++wrong;
        ADD_FAILURE() << "row " << r << " column " << c << ": character " << int(character)
                      << " attribute " << int(attribute) << " shows glyph "
                      << static_cast<uint32_t>(term.glyph(r, c)) << " fg " << term.foreground(r, c)
                      << " bg " << term.background(r, c) << " bold " << shown.attrs.bold
                      << " blink " << shown.attrs.blink << " underline " << shown.attrs.underline
                      << " reverse " << shown.attrs.reverse << "; wanted glyph "
                      << static_cast<uint32_t>(glyph) << " fg " << look.foreground << " bg "
                      << look.background << " bold " << look.bold << " blink " << look.blink
                      << " underline " << look.underline << " reverse " << look.reverse;
      }
    }
  }
}

TEST_F(TerminalScreenTest, EveryCellShowsRightThroughChangesOnEveryTerminal) {
  struct Case {
    const char* type;
    const char* locale;
    host::BlinkSetting blink;
    bool monochrome;
  };
  using host::BlinkSetting;
  const Case cases[] = {
      {"xterm-256color", "C.UTF-8", BlinkSetting::BLINK, false},
      {"xterm-256color", "C.UTF-8", BlinkSetting::TOGGLE, false},
      {"xterm-256color", "C.UTF-8", BlinkSetting::BRIGHT, false},
      {"xterm-256color", "C.UTF-8", BlinkSetting::BLINK, true},
      {"xterm", "C.UTF-8", BlinkSetting::BLINK, false},
      {"xterm", "C.UTF-8", BlinkSetting::BRIGHT, true},
      {"linux", "C.UTF-8", BlinkSetting::BLINK, false},
      {"tmux-256color", "C.UTF-8", BlinkSetting::TOGGLE, false},
      {"screen-256color", "C.UTF-8", BlinkSetting::BRIGHT, false},
      {"vt100", "C.UTF-8", BlinkSetting::BLINK, false},
      {"vt220", "C.UTF-8", BlinkSetting::BLINK, true},
      {"xterm-256color", "C", BlinkSetting::BLINK, false},
      {"tmux-256color", "C", BlinkSetting::BLINK, false},
      {"vt100", "C", BlinkSetting::BLINK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.locale << " blink "
                                    << static_cast<int>(c.blink) << " monochrome " << c.monochrome);
    // The locale has to be in force before the screen starts. Under "C" there is no UTF-8 for the
    // frame characters, so other glyphs must serve.
    std::setlocale(LC_ALL, c.locale);
    start(c.type, c.blink);
    frame.monochrome = c.monochrome;
    host::CellMode mode;
    // The mode must say the same as the frame, or the wanted looks would be those of another
    // adapter.
    mode.monochrome = c.monochrome;
    // Every attribute, over characters of every kind: letters, frames, shades, control glyphs.
    const uint8_t characters[] = {'A', ' ', 0xC9, 0xCD, 0xB3, 0xB0, 0x00, 0x1B, 0x07, 'z', 0xDB};
    // The seed is fixed and set anew for each case, so every terminal gets the same cells and a
    // failure can be repeated.
    uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245u + 12345u; };
    for (int i = 0; i < 2000; ++i) {
      // 7 is odd, so any 256 cells in a row carry all 256 attributes, and 2000 cells hold each at
      // least 7 times. The random number is shifted because the low bits of such a generator
      // repeat quickly; 11 is the size of characters.
      put(i / 80, i % 80, characters[(next() >> 16) % 11], static_cast<uint8_t>(i * 7));
    }
    frame.cursor_row = 3;
    frame.cursor_column = 4;
    show();
    expect_every_cell_shows_its_look(*term, screen, cells, mode);
    // Changes as a program makes them: runs of one look, blank row ends, single cells.
    for (int r = 0; r < 25; r += 3) {
      // The start lies between 0 and 59, so a run covers at least 21 cells and reaches the row
      // end. Odd rows such as 3 and 9 get blanks, even ones a double line.
      const int from = static_cast<int>(next() >> 16) % 60;
      const uint8_t attribute = static_cast<uint8_t>(next() >> 16);
      for (int col = from; col < 80; ++col) put(r, col, r % 2 ? ' ' : 0xCD, attribute);
    }
    for (int i = 0; i < 300; ++i) {
      const uint32_t cell = (next() >> 8) % 2000;
      put(cell / 80, cell % 80, characters[(next() >> 16) % 11],
          static_cast<uint8_t>(next() >> 16));
    }
    // Row 24 has just been changed up to its last column. Writing that corner can make a terminal
    // scroll, which the comparison of all rows would show, and the cursor has to rest there too.
    frame.cursor_row = 24;
    frame.cursor_column = 79;
    show();
    expect_every_cell_shows_its_look(*term, screen, cells, mode);
    EXPECT_EQ(term->cursor_row(), 24);
    EXPECT_EQ(term->cursor_column(), 79);
    if (screen.blinks_itself()) {
      screen.toggle_blink();
      term->pump();
      // After one toggle the blinking cells are in their hidden phase. Without this the wanted
      // looks would still show their characters.
      mode.blink_visible = false;
      expect_every_cell_shows_its_look(*term, screen, cells, mode);
    }
    screen.stop();
    term->pump();
  }
  std::setlocale(LC_ALL, "C.UTF-8");
}

TEST_F(TerminalScreenTest, ATypedCharacterIsOneByteWhenPenAndCursorAlreadyFit) {
  start("xterm-256color");
  clear(0x1F);
  frame.cursor_row = 14;
  frame.cursor_column = 1;
  // Leaves the pen at 1Fh and the cursor at row 14, column 1, where 'a' comes next. Writing it
  // moves the cursor to column 2 by itself, exactly where the frame wants it, so no sequence is
  // needed.
  show();
  put(14, 1, 'a', 0x1F);
  frame.cursor_column = 2;
  EXPECT_EQ(show(), "a");
  put(14, 2, 'b', 0x1F);
  frame.cursor_column = 3;
  EXPECT_EQ(show(), "b");
  put(14, 3, 'c', 0x4E);  // another colour: one combined change of rendition
  frame.cursor_column = 4;
  // 4Eh is yellow on red: bright yellow is 93 and red background 41. Both go in one sequence, and
  // the cursor again ends up in place.
  EXPECT_EQ(show(), "\x1b[93;41mc");
  frame.cursor_column = 2;  // back over two cells: two backspaces
  EXPECT_EQ(show(), "\b\b");
}

// A run of one glyph is the glyph and a repeat, a UTF-8 glyph too where the terminal repeats it:
// not inside tmux or screen, which repeat after ASCII only whatever TERM they are given.
TEST_F(TerminalScreenTest, RunsOfAnyGlyphAreRepeatedWhereTheTerminalRepeatsThem) {
  struct Case {
    const char* multiplexer;  // set in the environment, or nullptr
    bool repeats_shades;
  };
  const Case cases[] = {{nullptr, true}, {"TMUX", false}, {"STY", false}};
  // Run inside a multiplexer, the test takes it away for the case without one.
  std::vector<std::pair<std::string, std::string>> outer;
  for (const char* name : {"TMUX", "STY"}) {
    if (const char* value = std::getenv(name)) outer.emplace_back(name, value);
    unsetenv(name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multiplexer ? c.multiplexer : "no multiplexer");
    if (c.multiplexer) setenv(c.multiplexer, "1", 1);
    start("xterm-256color");
    clear(0x17);
    show();
    for (int col = 0; col < 80; ++col) put(5, col, 0xB0, 0x17);  // a row of light shades
    const std::string bytes = show();
    if (c.multiplexer) unsetenv(c.multiplexer);
    expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
    const std::string shade = "\u2591";
    EXPECT_EQ(bytes.find(shade + "\x1b[79b") != std::string::npos, c.repeats_shades)
        << testing::PrintToString(bytes);
    if (!c.repeats_shades) {
      EXPECT_GE(bytes.size(), 80 * shade.size());
    }
    screen.stop();
  }
  for (const auto& [name, value] : outer) setenv(name.c_str(), value.c_str(), 1);
}

// Inside tmux, whatever its TERM's entry says, erasing takes the background: the PC's black blank
// screen is one erase, where under GNU screen (or outside both) every blank is written.
TEST_F(TerminalScreenTest, InsideTmuxABlankScreenInColourIsOneErase) {
  struct Case {
    const char* tmux;  // TMUX in the environment, or nullptr
    const char* sty;   // STY
    bool erased;
  };
  const Case cases[] = {
      {"/tmp/tmux-0/default,1,0", nullptr, true},
      {"/tmp/tmux-0/default,1,0", "1.pts-0", false},
      {nullptr, nullptr, false},
  };
  std::vector<std::pair<std::string, std::string>> outer;
  for (const char* name : {"TMUX", "STY"}) {
    if (const char* value = std::getenv(name)) outer.emplace_back(name, value);
    unsetenv(name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.tmux ? "TMUX " : "") << (c.sty ? "STY" : ""));
    if (c.tmux) setenv("TMUX", c.tmux, 1);
    if (c.sty) setenv("STY", c.sty, 1);
    start("screen-256color");
    unsetenv("TMUX");
    unsetenv("STY");
    clear(0x07);
    put(12, 40, 'A', 0x1E);
    for (int col = 10; col < 30; ++col) put(5, col, ' ', 0x40);
    const std::string bytes = show();
    expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
    if (c.erased) {
      EXPECT_LT(bytes.size(), 100u) << testing::PrintToString(bytes);
    } else {
      EXPECT_GT(bytes.size(), 1900u);
    }
    screen.stop();
  }
  for (const auto& [name, value] : outer) setenv(name.c_str(), value.c_str(), 1);
}

// A VT100 paces itself with XON/XOFF, so the delays its entry names are not sent as NULs.
TEST_F(TerminalScreenTest, ATerminalThatTakesXonXoffGetsNoPadding) {
  start("vt100");
  for (int col = 0; col < 80; ++col) put(3, col, 0xB0, 0x70);
  frame.cursor_row = 20;
  const std::string bytes = show();
  EXPECT_EQ(bytes.find('\0'), std::string::npos) << testing::PrintToString(bytes);
  expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
}

// A run of blanks in one background is erased, where the terminal erases in the background and
// repeats nothing: fewer bytes than the blanks, and the cursor moved on past them.
TEST_F(TerminalScreenTest, BlankRunsAreErasedWhereTheTerminalErasesInTheBackground) {
  start("linux");
  clear(0x1F);
  show();
  put(6, 10, 'A', 0x70);
  for (int col = 11; col < 51; ++col) put(6, col, ' ', 0x70);
  put(6, 51, 'B', 0x70);
  const std::string bytes = show();
  EXPECT_NE(bytes.find("\x1b[40X"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_LT(bytes.size(), 40u) << testing::PrintToString(bytes);
  expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
}

// A table's empty row, blanks of one colour between column lines: the row is erased in that
// colour and the lines written over it, where the terminal erases in the background; where it
// erases in its own colour only, every blank is written.
TEST_F(TerminalScreenTest, AnEmptyTableRowIsErasedInItsColourAndItsLinesWrittenOverIt) {
  struct Case {
    const char* type;
    bool erases_under;
  };
  const Case cases[] = {{"linux", true}, {"xterm-256color", true}, {"screen-256color", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    start(c.type);
    clear(0x70);
    for (int col = 0; col < 80; ++col) put(8, col, 0xB0, 0x17);  // no blank end to erase
    show();
    put(8, 0, 0xBA, 0x70);
    for (int col = 1; col < 79; ++col) put(8, col, ' ', 0x40);
    for (const int col : {16, 52, 63}) put(8, col, 0xB3, 0x70);
    put(8, 79, 0xBA, 0x70);
    const std::string bytes = show();
    expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
    EXPECT_EQ(bytes.find("\x1b[K") != std::string::npos, c.erases_under)
        << testing::PrintToString(bytes);
    if (c.erases_under) {
      EXPECT_LT(bytes.size(), 74u) << "fewer bytes than blanks: " << testing::PrintToString(bytes);
    }
    screen.stop();
  }
}

// Rows of a list that move up or down, by one row or several, in stripes of two colours and
// between rows that stay: where scrolling them within a region of their own is shorter, they are
// scrolled, and every cell is right after each move on every terminal type.
TEST_F(TerminalScreenTest, RowsThatMoveAreScrolledWithinTheirRegionWhereThatIsShorter) {
  struct Case {
    const char* type;
    const char* locale;
  };
  const Case cases[] = {{"xterm-256color", "C.UTF-8"},
                        {"linux", "C.UTF-8"},
                        {"screen-256color", "C.UTF-8"},
                        {"vt100", "C.UTF-8"},
                        {"vt100", "C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.locale);
    std::setlocale(LC_ALL, c.locale);
    start(c.type);
    // A list of 40 entries, of which rows 5 to 20 show some from `first` on, under a title and
    // above a status row that stay.
    const auto draw = [this](int first) {
      clear(0x17);
      for (int col = 0; col < 80; ++col) put(3, col, 0xCD, 0x1E);
      for (int col = 0; col < 80; ++col) put(22, col, 0xC4, 0x1E);
      for (int r = 5; r <= 20; ++r) {
        const int entry = first + r - 5;
        const uint8_t stripe = entry % 2 ? 0x4F : 0x70;
        for (int col = 0; col < 80; ++col) put(r, col, ' ', stripe);
        put(r, 0, 0xBA, 0x70);
        put(r, 79, 0xBA, 0x70);
        const std::string text =
            "ENTRY " + std::to_string(entry) + " 555" + std::to_string(entry * 7919 % 10000);
        for (size_t i = 0; i < text.size(); ++i)
          put(r, 3 + static_cast<int>(i) * (entry % 3 + 1), static_cast<uint8_t>(text[i]), stripe);
        put(r, 40, 0xB3, stripe);
      }
      put(24, 70, static_cast<uint8_t>('0' + first % 10), 0x70);
    };
    int first = 0;
    draw(first);
    frame.cursor_row = 5;
    frame.cursor_column = 3;
    show();
    int scrolled = 0;
    for (const int by : {1, 1, 2, 5, -1, -3, 8, -2, 15, -15, 1}) {
      SCOPED_TRACE(testing::Message() << "by " << by);
      first += by;
      draw(first);
      frame.cursor_row = 5 + (first % 16);
      const std::string bytes = show();
      scrolled += bytes.find("r\x1b[") != std::string::npos;
      expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
      EXPECT_EQ(term->cursor_row(), frame.cursor_row);
      EXPECT_EQ(term->cursor_column(), 3);
    }
    EXPECT_GE(scrolled, 3);
    screen.stop();
    term->pump();
  }
  std::setlocale(LC_ALL, "C.UTF-8");
}

TEST_F(TerminalScreenTest, ARepeatStartsOverCellsAlreadyRightWhereThatIsShorterThanAMove) {
  start("xterm-256color");
  clear(0x1F);
  for (int col = 21; col < 25; ++col) put(14, col, 'A', 0x1F);
  for (int col = 41; col < 80; ++col) put(14, col, 'Z', 0x1F);  // no blank end to erase
  frame.cursor_row = 14;
  frame.cursor_column = 10;
  show();
  for (int col = 21; col < 25; ++col) put(14, col, ' ', 0x1F);
  // From the cursor, eleven blanks already right and four to write: one blank and its repeat.
  EXPECT_EQ(show(), " \x1b[14b\x1b[15D");
  expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
}

// A record number far below the cursor changes with each move. The first move places the
// cursor, saves it and comes back from the number by restoring it; from the second the cursor is
// saved at the number instead, which later moves reach in two bytes. Not where entering the
// alternate screen saves the cursor too, so that the shell's cursor comes back where it was.
TEST_F(TerminalScreenTest, ACellChangedAgainAwayFromTheCursorIsReachedBySavingTheCursorThere) {
  struct Case {
    const char* type;
    std::vector<std::string> moves;  // Down, Up, Down, Up
  };
  const std::string esc = "\x1b";
  const Case cases[] = {
      {"linux",
       {"\n" + esc + "7\x1b[25;71H2" + esc + "8", "\x1b[25;71H" + esc + "71\x1b[14;2H",
        esc + "82\x1b[15;2H", esc + "81\x1b[14;2H"}},
      {"vt100",
       {"\n" + esc + "7\x1b[25;71H2" + esc + "8", "\x1b[25;71H" + esc + "71\x1b[14;2H",
        esc + "82\x1b[15;2H", esc + "81\x1b[14;2H"}},
      {"xterm-256color",
       {"\x1b[25;71H2\x1b[15;2H", "\x1b[25;71H1\x1b[14;2H", "\x1b[25;71H2\x1b[15;2H",
        "\x1b[25;71H1\x1b[14;2H"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    term = std::make_unique<VtermTerminal>(25, 80);
    const std::string shell_cursor = "\x1b[5;7H";
    ASSERT_EQ(write(term->slave_fd(), shell_cursor.data(), shell_cursor.size()),
              static_cast<ssize_t>(shell_cursor.size()));
    term->pump();
    std::string error;
    ASSERT_TRUE(screen.start(host_test::screen_setup(*term, c.type), error)) << error;
    term->pump();
    clear(0x1F);
    put(24, 70, '1', 0x1F);
    frame.cursor_row = 13;
    frame.cursor_column = 1;
    show();
    for (size_t i = 0; i < c.moves.size(); ++i) {
      const bool down = i % 2 == 0;
      put(24, 70, down ? '2' : '1', 0x1F);
      frame.cursor_row = down ? 14 : 13;
      EXPECT_EQ(show(), c.moves[i]) << "move " << i;
      expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
      EXPECT_EQ(term->cursor_row(), frame.cursor_row);
      EXPECT_EQ(term->cursor_column(), 1);
    }
    screen.stop();
    term->pump();
    if (std::string(c.type) == "xterm-256color") {  // the one with an alternate screen
      EXPECT_EQ(term->cursor_row(), 4);
      EXPECT_EQ(term->cursor_column(), 6);
    }
  }
}

// Frames as an editor makes them, the cursor saved and restored among them: a number in the
// status row changed in most, in other colours at times, cells and frame lines changed about,
// the cursor anywhere; every cell and the cursor are right after each.
TEST_F(TerminalScreenTest, EveryCellAndTheCursorAreRightWhileTheCursorIsSavedAndRestored) {
  struct Case {
    const char* type;
    const char* locale;
    bool saves;  // whether the cursor is saved there at all
  };
  const Case cases[] = {{"linux", "C.UTF-8", true},
                        {"vt100", "C.UTF-8", true},
                        {"vt100", "C", true},
                        {"xterm-256color", "C.UTF-8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.locale);
    std::setlocale(LC_ALL, c.locale);
    start(c.type);
    clear(0x1F);
    show();
    uint32_t random = 777;
    const auto next = [&random] { return (random = random * 1103515245u + 12345u) >> 16; };
    const uint8_t characters[] = {'A', ' ', 0xC4, 0xCD, 0xB3, 0xB0, '7'};
    const uint8_t attributes[] = {0x1F, 0x1F, 0x70, 0x4E, 0x07};
    int restored = 0;
    for (int f = 0; f < 80; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      if (next() % 4 != 0) {
        put(24, 70, static_cast<uint8_t>('0' + next() % 10), attributes[next() % 5]);
      }
      for (int k = next() % 3 == 0 ? static_cast<int>(next() % 4) : 0; k > 0; --k) {
        const uint32_t cell = next() % 2000;
        put(static_cast<int>(cell / 80), static_cast<int>(cell % 80), characters[next() % 7],
            attributes[next() % 5]);
      }
      frame.cursor_row = static_cast<int>(next() % 25);
      frame.cursor_column = static_cast<int>(next() % 80);
      restored += show().find(
                      "\x1b"
                      "8") != std::string::npos;
      expect_every_cell_shows_its_look(*term, screen, cells, host::CellMode{});
      ASSERT_EQ(term->cursor_row(), frame.cursor_row);
      ASSERT_EQ(term->cursor_column(), frame.cursor_column);
    }
    if (c.saves) {
      EXPECT_GE(restored, 5);
    } else {
      EXPECT_EQ(restored, 0);
    }
    screen.stop();
    term->pump();
  }
  std::setlocale(LC_ALL, "C.UTF-8");
}

TEST_F(TerminalScreenTest, TerminalsThatCannotPlaceTheCursorAreRefusedBeforeAnythingIsWritten) {
  // A hard-copy and a generic entry of our own, for terminfo has neither kind installed.
  char folder[] = "/tmp/pagedial-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string source = std::string(folder) + "/entries.src";
  FILE* entries = std::fopen(source.c_str(), "w");
  ASSERT_NE(entries, nullptr);
  // Both entries can place the cursor, so the refusal has to come from hc or gn and not from a
  // missing cup.
  std::fputs(
      "pagedial-hardcopy|a printing terminal, hc, cols#80, cup=\\E[%i%p1%d;%p2%dH,\n"
      "pagedial-generic|a generic entry, gn, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH,\n",
      entries);
  // Closing writes the text out to disk; tic would otherwise read an empty file.
  std::fclose(entries);
  ASSERT_EQ(std::system(("tic -o " + std::string(folder) + " " + source).c_str()), 0);
  setenv("TERMINFO_DIRS", (std::string(folder) + ":").c_str(), 1);  // ours, then the system's
  struct Case {
    const char* type;
    const char* said;
  };
  const Case cases[] = {{"dumb", "cannot place the cursor"},
                        {"pagedial-hardcopy", "hard-copy"},
                        {"pagedial-generic", "too generic"},
                        {"no-such-terminal", "unknown"}};
  for (const auto& [type, said] : cases) {
    SCOPED_TRACE(type);
    // The terminal is set up by hand, since the fixture's start treats a refusal as a failed test.
    term = std::make_unique<VtermTerminal>(25, 80);
    termios before{};
    tcgetattr(term->slave_fd(), &before);
    std::string error;
    EXPECT_FALSE(screen.start(host_test::screen_setup(*term, type), error));
    EXPECT_NE(error.find(type), std::string::npos) << error;
    // The message must name both the terminal type and the reason. These checks are EXPECT, so a
    // failure still reaches the clean-up of the environment and the folder.
    EXPECT_NE(error.find(said), std::string::npos) << error;
    EXPECT_EQ(term->pump(), "") << "nothing written";
    termios after{};
    tcgetattr(term->slave_fd(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
  unsetenv("TERMINFO_DIRS");
  std::system(("rm -rf " + std::string(folder)).c_str());
}

TEST_F(TerminalScreenTest, MouseAndExtendedKeysAreAskedOnlyOfTerminalsThatTakeThem) {
  struct Case {
    const char* type;
    bool mouse;
    bool extended_keys;
  };
  const Case cases[] = {{"xterm-256color", true, true},
                        {"tmux-256color", true, true},
                        {"linux", true, false},
                        {"vt100", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    term = std::make_unique<VtermTerminal>(25, 80);
    std::string error;
    ASSERT_TRUE(screen.start(host_test::screen_setup(*term, c.type), error)) << error;
    // The fixture's start would throw these bytes away, and they are what this test looks at.
    const std::string started = term->pump();
    // Comparing with the flag tests both directions: the request must be there for a terminal that
    // takes it and absent for one that does not. The resets after stop are held to the same rule.
    EXPECT_EQ(started.find("\x1b[?1000h") != std::string::npos, c.mouse);
    EXPECT_EQ(started.find("\x1b[>4;1m") != std::string::npos, c.extended_keys);
    screen.stop();
    const std::string stopped = term->pump();
    EXPECT_EQ(stopped.find("\x1b[?1000l") != std::string::npos, c.mouse);
    EXPECT_EQ(stopped.find("\x1b[>4;0m") != std::string::npos, c.extended_keys);
  }
}

TEST_F(TerminalScreenTest, NoColourDrawsWithoutAnyColour) {
  term = std::make_unique<VtermTerminal>(25, 80);
  host::ScreenSetup setup = host_test::screen_setup(*term);
  setup.no_colour = true;
  std::string error;
  ASSERT_TRUE(screen.start(setup, error)) << error;
  put(0, 0, 'r', 0x71);  // a light background: reverse
  put(0, 1, 'b', 0x1F);  // bright white: bold
  put(0, 2, 'n', 0x1E);
  const std::string bytes = show();
  EXPECT_TRUE(term->cell(0, 0).attrs.reverse);
  EXPECT_TRUE(term->cell(0, 1).attrs.bold);
  for (int c = 0; c < 3; ++c) {
    // -1 stands for the terminal's default colour, so even black and white must not be asked for
    // by number.
    EXPECT_EQ(term->foreground(0, c), -1);
    EXPECT_EQ(term->background(0, c), -1);
  }
  // Colours would appear as 30 to 38 or 40 to 48, first in a sequence or after a semicolon. A
  // cursor move to column 40 would match ";4" as well, so the cells used here stay in columns 0 to
  // 2.
  EXPECT_EQ(bytes.find("\x1b[3"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_EQ(bytes.find(";3"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_EQ(bytes.find(";4"), std::string::npos) << testing::PrintToString(bytes);
}

TEST(SmallTerminalNotice, OneLineShortNamesTheLikelyCauseAndHowToMakeRoom) {
  using host::Multiplexer;
  const std::string needs = "pagedial needs a terminal of at least 80 x 25 (this one is ";
  const std::string keys = "). Keys typed until it is larger are not taken.";
  const struct {
    int columns;
    int rows;
    Multiplexer multiplexer;
    std::string size;  // what the notice says of this terminal
  } cases[] = {
      {80, 24, Multiplexer::TMUX,
       "80 x 24: 24 lines of the 25 needed; inside tmux its status line may take the 25th, and "
       "\"tmux set status off\" or a window a line taller makes room"},
      {120, 24, Multiplexer::SCREEN,
       "120 x 24: 24 lines of the 25 needed; inside screen a status line (hardstatus or caption) "
       "may take the 25th, and a window a line taller, or screen without it, makes room"},
      {80, 24, Multiplexer::NONE,
       "80 x 24: 24 lines of the 25 needed; a window a line taller makes room"},
      {79, 24, Multiplexer::TMUX, "79 x 24"},  // too narrow too: no one line would do
      {80, 23, Multiplexer::TMUX, "80 x 23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(host::small_terminal_notice(c.columns, c.rows, c.multiplexer), needs + c.size + keys);
  }
}

TEST_F(TerminalScreenTest, StopGivesTheTerminalBack) {
  termios before{};
  term = std::make_unique<VtermTerminal>(25, 80);
  // Settings belong to the terminal and not to one descriptor, so the slave shows what the screen
  // does to them. They must be read before start changes them.
  tcgetattr(term->slave_fd(), &before);
  std::string error;
  ASSERT_TRUE(screen.start(host_test::screen_setup(*term), error)) << error;
  const std::string started = term->pump();
  EXPECT_EQ(term->mouse_mode(), VTERM_PROP_MOUSE_CLICK);
  EXPECT_NE(started.find("\x1b[>4;1m"), std::string::npos) << "extended keys asked for";
  bool ctrl_home_known = false;  // xterm's terminfo names its modified keys
  for (const auto& [sequence, key] : screen.terminal_keys().keys) {
    // The 5 in the sequence means Ctrl, and 77h is the PC scan code of Ctrl-Home.
    if (sequence == "\x1b[1;5H") ctrl_home_known = key.scan == 0x77;
  }
  EXPECT_TRUE(ctrl_home_known);
  termios during{};
  tcgetattr(term->slave_fd(), &during);
  // Without these three, keys arrive one at a time, are not echoed, and Ctrl-C comes in as a byte
  // and not as a signal.
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));

  screen.stop();
  const std::string stopped = term->pump();
  EXPECT_EQ(term->mouse_mode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_NE(stopped.find("\x1b[>4;0m"), std::string::npos) << "extended keys reset";
  termios after{};
  tcgetattr(term->slave_fd(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
