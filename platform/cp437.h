// Code page 437, the PC's character set: each byte's glyph as Unicode (the Linux console's table,
// the glyphs of 01h-1Fh and 7Fh included, 00h a blank), and a plain ASCII stand-in for terminals
// that cannot show Unicode.
#pragma once

#include <cstdint>
#include <string>

char32_t cp437_to_unicode(uint8_t byte);
char cp437_to_ascii(uint8_t byte);
// The code page 437 byte that shows `code_point`, 0 when there is none.
uint8_t cp437_from_unicode(char32_t code_point);
// UTF-8 bytes of one code point, appended to `out`.
void append_utf8(std::string& out, char32_t code_point);
