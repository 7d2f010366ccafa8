// Bytes from a line, a file or a child process as text that can be shown: for a log or a script,
// printable ASCII as it is and the rest as C escapes, so that a field separator stays one; for the
// terminal, UTF-8 as it is and control bytes written out (^[ for ESC, \x9B for a lone byte). Either
// way nothing can move the cursor, change the title or set a mode.
#pragma once

#include <string>
#include <string_view>

namespace host {

// CR as \r, LF as \n, a backslash or double quote behind a backslash, other bytes outside
// 20h-7Eh as \xHH.
std::string escaped(const std::string& text);
// The same in double quotes.
std::string quoted(const std::string& text);
// `text` for the terminal; with `keep_line_ends`, line feeds, carriage returns and tabs stay.
std::string visible_text(std::string_view text, bool keep_line_ends = false);
// Code page 437 text for a script in the user's locale: printable ASCII as it is; in a UTF-8
// locale 80h-FFh as the characters they show; a backslash and every other byte escaped as above.
std::string cp437_for_script(const std::string& text, bool utf8);
// Text the user gave in their locale as the code page 437 bytes the program stores: in a UTF-8
// locale each character the code page has becomes its byte; the rest stays as given.
std::string cp437_from_locale(const std::string& text, bool utf8);
// The user's locale (as set by setlocale) writes UTF-8.
bool locale_is_utf8();
// The text up to its last character that is not a blank.
std::string without_trailing_blanks(const std::string& text);

}  // namespace host
