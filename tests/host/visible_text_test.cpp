/*
 * Runs host::visible_text over a table of inputs and compares each result with the exact text
 * expected. Control bytes come out in caret form, bytes that are not valid UTF-8 or that encode a
 * C1 control come out as \xNN, and well-formed UTF-8 passes unchanged.
 */
#include "host/common/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleText, ControlBytesAndBrokenUtf8AreWrittenOut) {
  struct Case {
    const char* what;
    // A std::string can hold a NUL in the middle; the row with one passes its length, 4, since a
    // plain literal would end at the NUL.
    std::string text;
    bool keep_line_ends;
    std::string shown;
  };
  // Some literals are split after a hex escape because \x takes every hex digit that follows:
  // "\x9b2J" would read 9b2 as one value.
  const Case cases[] = {
      {"plain text", "cat: PRN: no such file", false, "cat: PRN: no such file"},
      {"a title set by OSC", "JOHN\x1b]0;owned\x07", false, "JOHN^[]0;owned^G"},
      {"a cursor move and a clear", "\x1b[2J\x1b[H", false, "^[[2J^[[H"},
      {"CR and tab would overwrite the line", "ok\rpagedial\t", false, "ok^Mpagedial^I"},
      {"line ends kept for the console", "one\r\ntwo\tthree\n", true, "one\r\ntwo\tthree\n"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), false, "a^@b^?"},
      {"UTF-8 stays", "M\xc3\xbcller \xe2\x95\x94", false, "M\xc3\xbcller \xe2\x95\x94"},
      {"a lone C1 CSI byte",
       "\x9b"
       "2J",
       false, "\\x9B2J"},
      {"C1 CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       false, "\\xC2\\x9B2J"},
      {"a cut UTF-8 sequence", "\xe2\x95", false, "\\xE2\\x95"},
      {"an overlong encoding", "\xc0\xaf", false, "\\xC0\\xAF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::visible_text(c.text, c.keep_line_ends), c.shown);
  }
}

}  // namespace
