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

inline constexpr const char* DEFAULT_PRINTER = "file:PRN.TXT";  // in the current directory

// "file:PATH", "cmd:COMMAND" (run by /bin/sh) or "none"; an empty setting is DEFAULT_PRINTER.
// "none" gives nullptr with an empty error; a setting that cannot work gives nullptr and a
// message.
std::unique_ptr<Printer> open_printer(const std::string& setting, std::string& error);

}  // namespace host
