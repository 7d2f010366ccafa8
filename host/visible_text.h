// Bytes from a line or a file as text a log or a script can show: printable ASCII as it is, the
// rest as C escapes, so that nothing reaches a terminal raw and a field separator stays one.
#pragma once

#include <string>

namespace host {

// CR as \r, LF as \n, a backslash or double quote behind a backslash, other bytes outside
// 20h-7Eh as \xHH.
std::string escaped(const std::string& text);
// The same in double quotes.
std::string quoted(const std::string& text);
// The text up to its last character that is not a blank.
std::string without_trailing_blanks(const std::string& text);

}  // namespace host
