// The PC's printer on the Linux host: a file the output is appended to, or a command (such as
// lp) that gets each print job on its standard input.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  // The end of a print job: the output is handed on (a command gets end of file and is waited for).
  virtual void flush() = 0;
  // After the run: what went wrong with the printing, one line each; empty when nothing did.
  virtual std::string report() const { return {}; }
};

// Ends a print job as flush() does and says what went wrong with it, in the report's words (its
// last line), so that it can be told at once; empty when nothing did.
std::string end_print_job(Printer& printer);

inline constexpr const char* DEFAULT_PRINTER = "file:PRN.TXT";  // in the current directory

// What the printer is given for the PC's code page 437 bytes: each character as the screen shows
// it, in UTF-8 or, outside a UTF-8 locale, as the ASCII stand-in the screen uses there; or the
// PC's own bytes, for a printer that expects code page 437.
enum class PrinterCharset : uint8_t { UTF8, ASCII, CP437 };

// `bytes` as `charset` writes them. The form feed, carriage return and line feed stay as they
// are; every other control byte becomes its glyph, so none reaches a terminal that shows the file.
std::string printer_text(std::span<const uint8_t> bytes, PrinterCharset charset);

// "file:PATH", "cmd:COMMAND" (run by /bin/sh) or "none"; an empty setting is DEFAULT_PRINTER.
// "none" gives nullptr with an empty error; a setting that cannot work gives nullptr and a
// message.
std::unique_ptr<Printer> open_printer(const std::string& setting, PrinterCharset charset,
                                      std::string& error);

}  // namespace host
