/*
 * Turns raw bytes into text that is fit to show or store, and the user's text into code page 437.
 * Output for logs and scripts goes byte by byte through append_escaped(), while output for the
 * terminal and input from the locale share utf8_decode(), which accepts well-formed sequences of
 * two to four bytes. Bytes that do not decode are handled one at a time, so a damaged sequence
 * never swallows the text after it. The functions keep no state between calls.
 */
#include "host/common/visible_text.h"

#include <langinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace host {

namespace {

void append_escaped(std::string& out, char ch) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Where char is signed, 9Bh would be negative: it would pass for a control below 20h and index
  // HEX wrongly.
  const auto c = static_cast<uint8_t>(ch);
  if (c == '\r') {
    out += "\\r";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '"' || c == '\\') {
    // Escaping the backslash itself keeps a typed \x1b apart from a real ESC byte.
    out += '\\';
    out += ch;
  } else if (c < 0x20 || c >= 0x7F) {
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 15];
  } else {
    out += ch;
  }
}

}  // namespace

std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) append_escaped(out, ch);
  return out;
}

std::string cp437_for_script(const std::string& text, bool utf8) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (utf8 && c >= 0x80) {
      append_utf8(out, cp437_to_unicode(c));
    } else {
      append_escaped(out, ch);
    }
  }
  return out;
}

std::string quoted(const std::string& text) {
  return "\"" + escaped(text) + "\"";
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are not one; its character
// in `code`.
size_t utf8_decode(std::string_view text, size_t at, char32_t& code) {
  const auto byte = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  // C0h and C1h could only begin overlong forms, and F5h and up would pass 10FFFFh, so neither
  // starts a sequence. ASCII gives 0 as well: callers deal with it themselves.
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    code = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    code = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    code = byte & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 2h to 82h to 20ACh, the euro sign.
    code = code << 6 | (next & 0x3F);
  }
  // The smallest character that needs each length, indexed by length. E0 80 AF decodes to 2Fh,
  // below 800h, and is refused as an overlong slash.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The length of a UTF-8 sequence at `at` that is safe to show, 0 when there is none.
size_t utf8_length(std::string_view text, size_t at) {
  char32_t code = 0;
  const size_t length = utf8_decode(text, at, code);
  // C2 9B is valid UTF-8 for 9Bh, which a terminal may obey as CSI; returning 0 has its bytes
  // written out instead. After a failed decode `code` may be partial, but the length is 0 either
  // way.
  if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls: CSI, OSC and the rest
  return length;
}

}  // namespace

std::string visible_text(std::string_view text, bool keep_line_ends) {
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
      ++i;
    } else if (keep_line_ends && (byte == '\n' || byte == '\r' || byte == '\t')) {
      shown += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += '^';
      // ESC is 1Bh, and 1Bh + 40h is '['. DEL would land outside ASCII, so it gets '?'.
      shown += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
      ++i;
    } else if (const size_t length = utf8_length(text, i); length > 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
      // Only one byte is consumed, so C3 41 shows as \xC3 followed by A.
      ++i;
    }
  }
  return shown;
}

std::string cp437_from_locale(const std::string& text, bool utf8) {
  if (!utf8) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t length = utf8_decode(text, i, code);
    if (length == 0) {
      // ASCII takes this path too, since utf8_decode() returns 0 for it.
      out += text[i++];
      continue;
    }
    const uint8_t byte = cp437_from_unicode(code);
    // A result below 80h is not used: the character keeps its UTF-8 bytes.
    if (byte >= 0x80) {
      out += static_cast<char>(byte);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

bool locale_is_utf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

std::string without_trailing_blanks(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  // Empty or all-blank text has no last character to keep. Tabs count as text here.
  return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

}  // namespace host
