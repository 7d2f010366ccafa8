/*
 * Feeds raw terminal bytes to decode_terminal_input and checks the keystrokes, mouse releases,
 * breaks and suspends that come out, along with the counts of bytes consumed and of characters
 * that cannot be typed. Bytes left unconsumed are passed in again, in front of the ones that
 * follow. The tests go from whole sequences to split ones, then to broken sequences, a terminal's
 * own key table and characters outside code page 437. Expected events come from small builders,
 * and both sides are compared as text.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::decode_terminal_input;
using host::InputEvent;
using host::InputKind;

constexpr uint8_t SHIFT = pc::SHIFT_LEFT;
constexpr uint8_t CTRL = pc::SHIFT_CTRL;
constexpr uint8_t ALT = pc::SHIFT_ALT;

// kind is left at its default, which has to be KEY for the expected events to match. A key with no
// character has ascii 0, and a character with no key of its own, such as 82h of code page 437, has
// scan 0.
InputEvent key(uint8_t scan, uint8_t ascii, uint8_t shift = 0) {
  InputEvent e;
  e.key = {scan, ascii, shift};
  return e;
}

// Row and column count from 0 and the row comes first, while an SGR report counts from 1 and gives
// the column first: 0;10;5 ended by m is the left button at row 4, column 9.
InputEvent release(uint8_t button, uint8_t row, uint8_t column) {
  InputEvent e;
  e.kind = InputKind::MOUSE_RELEASE;
  e.release = {button, row, column};
  return e;
}

InputEvent ctrl_break() {
  InputEvent e;
  e.kind = InputKind::BREAK;
  return e;
}

InputEvent suspend() {
  InputEvent e;
  e.kind = InputKind::SUSPEND;
  return e;
}

// Only the members that belong to the kind are printed, so a stray value in another one does not
// fail a test. A kind not named here prints as break, so a new one needs its own branch or it
// would pass for Ctrl-Break.
std::string describe(const std::vector<InputEvent>& events) {
  std::string out;
  char text[64];
  for (const InputEvent& e : events) {
    if (e.kind == InputKind::KEY) {
      snprintf(text, sizeof text, "key(%02X,%02X,%X) ", e.key.scan, e.key.ascii, e.key.shift);
    } else if (e.kind == InputKind::MOUSE_RELEASE) {
      snprintf(text, sizeof text, "release(%d,%d,%d) ", e.release.button, e.release.row,
               e.release.column);
    } else if (e.kind == InputKind::SUSPEND) {
      snprintf(text, sizeof text, "suspend ");
    } else {
      snprintf(text, sizeof text, "break ");
    }
    out += text;
  }
  return out;
}

struct Case {
  const char* terminal;  // which terminals send this form
  std::string bytes;
  std::vector<InputEvent> expected;
};

const InputEvent UP = key(0x48, 0);
const InputEvent HOME = key(0x47, 0);
const InputEvent END = key(0x4F, 0);
const InputEvent ESC = key(0x01, 0x1B);

TEST(KeyDecoder, TerminalFormsBecomeBiosKeystrokes) {
  // xterm's modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: in ESC [ 1 ; 5 A
  // the 5 means Ctrl, so Up gives scan code 8Dh instead of 48h. An X10 report adds 32 to each
  // value: '#' is 3, a release that names no button and is expected as the left one, and '!' is 1,
  // which is row or column 0.
  const std::vector<Case> cases = {
      {"any: letters and digits",
       "aZ1 ",
       {key(0x1E, 'a'), key(0x2C, 'Z', SHIFT), key(0x02, '1'), key(0x39, ' ')}},
      {"any: shifted symbol keeps its key's scan code",
       "!?",
       {key(0x02, '!', SHIFT), key(0x35, '?', SHIFT)}},
      {"any: Enter as CR, and LF as a pasted line end", "\r\n", {key(0x1C, 13), key(0x1C, 13)}},
      {"any: Esc after the delay", "\x1b", {ESC}},
      {"any: Tab", "\t", {key(0x0F, 9)}},
      {"xterm/tmux/screen/linux: Shift-Tab", "\x1b[Z", {key(0x0F, 0, SHIFT)}},
      {"xterm/tmux: Backspace as DEL", "\x7f", {key(0x0E, 8)}},
      {"linux/screen: Backspace as BS", "\b", {key(0x0E, 8)}},
      {"any: Ctrl-D carries Ctrl", "\x04", {key(0x20, 4, CTRL)}},
      {"any: Ctrl-C is Ctrl-Break", "\x03", {ctrl_break()}},
      {"any: Ctrl-Z suspends, never a key", "\x1a", {suspend()}},
      {"CSI u and modifyOtherKeys: Ctrl-Z suspends",
       "\x1b[122;5u\x1b[27;5;122~",
       {suspend(), suspend()}},
      {"xterm/linux normal mode: arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {UP, key(0x50, 0), key(0x4D, 0), key(0x4B, 0)}},
      {"xterm/tmux/screen application mode: arrows", "\x1bOA\x1bOD", {UP, key(0x4B, 0)}},
      {"linux/screen/tmux: Home and End", "\x1b[1~\x1b[4~", {HOME, END}},
      {"rxvt: Home and End", "\x1b[7~\x1b[8~", {HOME, END}},
      {"xterm normal mode: Home and End", "\x1b[H\x1b[F", {HOME, END}},
      {"xterm application mode: Home and End", "\x1bOH\x1bOF", {HOME, END}},
      {"all: PgUp, PgDn, Insert, Delete",
       "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       {key(0x49, 0), key(0x51, 0), key(0x52, 0), key(0x53, 0)}},
      {"xterm/tmux/screen: F1-F4",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {key(0x3B, 0), key(0x3C, 0), key(0x3D, 0), key(0x3E, 0)}},
      {"linux console: F1-F5", "\x1b[[A\x1b[[B\x1b[[E", {key(0x3B, 0), key(0x3C, 0), key(0x3F, 0)}},
      {"rxvt/vt220: F1 F2", "\x1b[11~\x1b[12~", {key(0x3B, 0), key(0x3C, 0)}},
      {"all: F5 F6 F9 F10",
       "\x1b[15~\x1b[17~\x1b[20~\x1b[21~",
       {key(0x3F, 0), key(0x40, 0), key(0x43, 0), key(0x44, 0)}},
      {"xterm/tmux: Ctrl-Home, Ctrl-End",
       "\x1b[1;5H\x1b[1;5F",
       {key(0x77, 0, CTRL), key(0x75, 0, CTRL)}},
      {"rxvt: Ctrl-Home, Ctrl-End", "\x1b[7^\x1b[8^", {key(0x77, 0, CTRL), key(0x75, 0, CTRL)}},
      {"xterm: Ctrl-Home as a tilde key", "\x1b[1;5~", {key(0x77, 0, CTRL)}},
      {"xterm: modifiers from the parameter",
       "\x1b[1;2P\x1b[1;5A\x1b[1;3D\x1b[6;5~",
       {key(0x54, 0, SHIFT), key(0x8D, 0, CTRL), key(0x9B, 0, ALT), key(0x76, 0, CTRL)}},
      {"xterm modifyOtherKeys: Ctrl-Tab", "\x1b[27;5;9~", {key(0x0F, 9, CTRL)}},
      {"CSI u terminals: Ctrl-Tab", "\x1b[9;5u", {key(0x0F, 9, CTRL)}},
      {"CSI u terminals: Ctrl-C is still Ctrl-Break", "\x1b[99;5u", {ctrl_break()}},
      {"xterm meta sends escape: Alt-x", "\x1bx", {key(0x2D, 0, ALT)}},
      {"xterm application keypad: Enter and digits",
       "\x1bOM\x1bOq",
       {key(0x1C, 13), key(0x02, '1')}},
      {"SGR mouse: press ignored, release of left",
       "\x1b[<0;10;5M\x1b[<0;10;5m",
       {release(pc::MOUSE_LEFT, 4, 9)}},
      {"SGR mouse: right and middle releases",
       "\x1b[<2;1;1m\x1b[<1;80;25m",
       {release(pc::MOUSE_RIGHT, 0, 0), release(pc::MOUSE_MIDDLE, 24, 79)}},
      {"SGR mouse: wheel and motion ignored", "\x1b[<64;3;3M\x1b[<35;3;3m", {}},
      {"X10 mouse: a release", std::string("\x1b[M#!!", 6), {release(pc::MOUSE_LEFT, 0, 0)}},
      {"UTF-8 locale: characters of code page 437",
       "\xc3\xa9\xe2\x96\x91",
       {key(0, 0x82), key(0, 0xB0)}},
      {"UTF-8 with no code page 437 form is dropped", "\xe2\x82\xac", {}},
      {"replies and paste brackets are not keys",
       "\x1b[?1;2c\x1b[200~hi\x1b[201~\x1b[I",
       {key(0x23, 'h'), key(0x17, 'i')}},
      {"Esc then Esc then a sequence", "\x1b\x1b[A", {ESC, UP}},
      {"pasted text in order",
       "ab\rc",
       {key(0x1E, 'a'), key(0x30, 'b'), key(0x1C, 13), key(0x2E, 'c')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    // The last argument says that the wait for more bytes is over, which is why a lone ESC counts
    // as the Esc key here; with false it would be held back as a possible start of a sequence.
    const auto decoded = decode_terminal_input(c.bytes, true, true);
    EXPECT_EQ(describe(decoded.events), describe(c.expected));
    // Ignored input, such as a mouse press, must be consumed as well, or it would stay in front of
    // the bytes that arrive next.
    EXPECT_EQ(decoded.consumed, c.bytes.size());
  }
}

TEST(KeyDecoder, UnfinishedSequencesWaitForTheirRest) {
  struct Split {
    const char* what;
    std::string first;
    std::string rest;
    std::vector<InputEvent> before;  // from `first` alone, while more may come
    std::vector<InputEvent> after;   // from the rest appended
  };
  const std::vector<Split> splits = {
      {"lone ESC", "\x1b", "[A", {}, {UP}},
      {"CSI with parameters", "\x1b[1;5", "H", {}, {key(0x77, 0, CTRL)}},
      {"keys before an unfinished sequence",
       "ab\x1b[",
       "F",
       {key(0x1E, 'a'), key(0x30, 'b')},
       {END}},
      {"UTF-8 lead byte", "\xc3", "\xa9", {}, {key(0, 0x82)}},
      {"Linux console F-key", "\x1b[[", "A", {}, {key(0x3B, 0)}},
      {"SGR mouse report", "\x1b[<0;5;", "5m", {}, {release(pc::MOUSE_LEFT, 4, 4)}},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.what);
    const auto first = decode_terminal_input(s.first, true, false);
    EXPECT_EQ(describe(first.events), describe(s.before));
    // Keeps what a caller has to keep: of a, b, ESC and [ two bytes are consumed, ESC [ stays, and
    // with F appended it is End. Passing the consumed part again would type a and b twice.
    const std::string kept = s.first.substr(first.consumed) + s.rest;
    const auto second = decode_terminal_input(kept, true, false);
    EXPECT_EQ(describe(second.events), describe(s.after));
    EXPECT_EQ(second.consumed, kept.size());
  }
}

TEST(KeyDecoder, WhatArrivedAloneAfterTheDelayIsTyped) {
  // An ESC [ that no final byte followed was typed: Esc, then '['.
  auto decoded = decode_terminal_input("\x1b[", true, true);
  EXPECT_EQ(describe(decoded.events), describe({ESC, key(0x1A, '[')}));
  EXPECT_EQ(decoded.consumed, 2u);
  // A sequence that reaches 48 bytes without its final byte is noise: those 48 are dropped, as
  // they are when the reads split it, and what follows still decodes.
  const std::string noise = "\x1b[" + std::string(46, '1') + "xy";
  decoded = decode_terminal_input(noise, true, false);
  // 2 + 46 bytes make the 48, and the two letters after them bring the count to 50, even though
  // more input may follow.
  EXPECT_EQ(decoded.consumed, noise.size());
  EXPECT_EQ(describe(decoded.events), describe({key(0x2D, 'x'), key(0x15, 'y')}));
  decoded = decode_terminal_input(noise.substr(0, 30), true, false);
  EXPECT_EQ(decoded.consumed, 0u);
  // A control byte inside a sequence breaks it off; the byte is then decoded itself.
  decoded = decode_terminal_input("\x1b[1\x04", true, false);
  // No Esc, '[' or '1' comes out: a start left alone after the delay is typed, but one that is
  // broken off is lost.
  EXPECT_EQ(describe(decoded.events), describe({key(0x20, 4, CTRL)}));
}

TEST(KeyDecoder, KeysOfTheTerminalsOwnDescriptionComeFirst) {
  host::KeyTable table;
  table.keys.push_back({"\x1b[99z", {0x75, 0, CTRL}});  // an unusual terminal's Ctrl-End
  table.keys.push_back({"\x1b[A", {0x50, 0, 0}});       // and one that swaps the arrows
  auto decoded = decode_terminal_input("\x1b[99z\x1b[A\x1b[B", true, false, &table);
  // ESC [ A gives Down because the table wins over the built-in meaning; ESC [ B is not in the
  // table and keeps its usual one, hence the same key twice.
  EXPECT_EQ(describe(decoded.events), describe({key(0x75, 0, CTRL), key(0x50, 0), key(0x50, 0)}));
  decoded = decode_terminal_input("\x1b[99", true, false, &table);
  EXPECT_EQ(decoded.consumed, 0u) << "a part of a terminfo key waits for the rest";
}

TEST(KeyDecoder, OutsideUtf8HighBytesAreLatin1) {
  // In UTF-8 the byte E9h would only begin a three-byte character; with false it is a whole one,
  // which code page 437 has at 82h.
  const auto decoded = decode_terminal_input("\xe9", false, true);
  EXPECT_EQ(describe(decoded.events), describe({key(0, 0x82)}));
  EXPECT_EQ(decoded.untypable, 0u);
}

// Characters code page 437 lacks are counted (the back end rings for them) and type nothing;
// those it has, and controls, are not counted.
TEST(KeyDecoder, CharactersTheCodePageLacksAreCountedNotTyped) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
    std::vector<InputEvent> expected;
    // Counted in characters, not bytes: the first case is 3 + 2 + 3 = 8 bytes and counts 3.
    size_t untypable;
  } cases[] = {
      {"euro sign, L with stroke and a CJK character",
       "\xe2\x82\xac\xc5\x81\xe4\xb8\xad",
       true,
       {},
       3},
      {"between letters the code page has",
       "a\xe2\x82\xac\xc3\xa9",
       true,
       {key(0x1E, 'a'), key(0, 0x82)},
       1},
      {"an emoji", "\xf0\x9f\x98\x80", true, {}, 1},
      {"a C1 control is no character", "\xc2\x85", true, {}, 0},
      {"Latin-1 currency sign", "\xa4", false, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_terminal_input(c.bytes, c.utf8, true);
    EXPECT_EQ(describe(decoded.events), describe(c.expected));
    EXPECT_EQ(decoded.untypable, c.untypable);
  }
}

}  // namespace
