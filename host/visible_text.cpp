/*
 * Turns raw bytes into printable text one at a time, and trims blanks from the end of a string.
 */
#include "host/visible_text.h"

#include <cstdint>

namespace host {

std::string escaped(const std::string& text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so bytes from 80h up compare as large values and index HEX correctly.
    const auto c = static_cast<uint8_t>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      // High digit first: byte E9h becomes \xe9.
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string quoted(const std::string& text) {
  return "\"" + escaped(text) + "\"";
}

std::string without_trailing_blanks(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  // Text of nothing but blanks, or none, gives an empty string.
  return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

}  // namespace host
