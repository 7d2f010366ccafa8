// The syntax of the settings that name a device: what hangs on a COM port and where the printer's
// output goes. The settings check a value with these, and the devices are opened from what they
// give, so the two never disagree on what a value means.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct LineKind;

struct LineSetting {
  const LineKind* kind = nullptr;  // a row of line_kinds()
  std::string target;              // what follows "NAME:" (a device's path, HOST:PORT)
};
// One of the syntaxes of line_kinds(); false with a message when `text` is none of them.
bool parse_line_setting(const std::string& text, LineSetting& setting, std::string& error);

struct PrinterSetting {
  enum Kind : uint8_t { NONE, FILE, COMMAND };
  Kind kind = NONE;
  std::string target;  // FILE: the path; COMMAND: the command
};
// "file:PATH", "cmd:COMMAND" or "none"; false with a message when `text` is none of them.
bool parse_printer_setting(const std::string& text, PrinterSetting& setting, std::string& error);

// Splits HOST:PORT, HOST a name, an IPv4 address or a bracketed IPv6 address; false when either
// part is missing.
bool split_host_port(const std::string& address, std::string& host, std::string& port);

}  // namespace host
