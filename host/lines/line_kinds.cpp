// The table of the kinds of line, and the factory of COM port lines from the setting that names
// one.
#include "host/lines/line_kinds.h"

#include <time.h>

#include <cstdlib>

#include "host/common/monotonic_clock.h"
#include "host/lines/device_setting.h"
#include "host/lines/modem_line.h"
#include "host/lines/pty_line.h"
#include "host/lines/tcp_line.h"
#include "host/lines/tty_line.h"

namespace host {

namespace {

// Five digits at most keep the value within 99999, so atoi() cannot overflow. Signs and spaces
// fail the digit test, "0" and "70000" fail the range, and "00080" passes as 80.
bool valid_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535;
}

// The split comes first, so a missing host or port and a port out of range get the same message,
// which quotes the whole setting.
bool check_tcp(const std::string& text, const std::string& target, std::string& error) {
  std::string host;
  std::string port;
  if (split_host_port(target, host, port) && valid_port(port)) return true;
  error = "\"" + text + "\" needs a host and a port from 1 to 65535, as tcp:HOST:PORT";
  return false;
}

// Passing -1 for the log descriptor leaves the log unopened until the modem has a line to write.
// The wall clock is read once, here, beside the monotonic clock that the line keeps calling.
std::unique_ptr<HostLine> open_modem(const std::string&, int com_number, const LineOptions& options,
                                     std::string&, LineRefusal&) {
  return std::make_unique<ModemLine>(com_number, -1, options.modem_log, monotonic_us,
                                     ::time(nullptr));
}

std::unique_ptr<HostLine> open_tty(const std::string& path, int com_number,
                                   const LineOptions& options, std::string& error,
                                   LineRefusal& refusal) {
  return open_tty_line(path, com_number, options, error, refusal);
}

// The refusal is not passed on, so a failed TCP line leaves it at the NONE that open_line() set.
std::unique_ptr<HostLine> open_tcp(const std::string& address, int com_number,
                                   const LineOptions& options, std::string& error, LineRefusal&) {
  return open_tcp_line(address, com_number, options, error);
}

// A pty has no target in its setting; the path for its link comes from the options.
std::unique_ptr<HostLine> open_pty(const std::string&, int com_number, const LineOptions& options,
                                   std::string& error, LineRefusal&) {
  return open_pty_line(options.pty_link, com_number, error);
}

// Each row follows the field order of LineKind. A null check leaves the target to the parser's own
// rule, and the null opener of "none" is what open_line() tests before calling through the table.
constexpr LineKind LINE_KINDS[] = {
    {"modem", "modem", false, nullptr, open_modem, "the built-in Hayes modem, logging every call"},
    {"tty", "tty:PATH", true, nullptr, open_tty, "a serial device"},
    {"tcp", "tcp:HOST:PORT", true, check_tcp, open_tcp,
     "a network serial server (TCP), connected while used"},
    {"pty", "pty", false, nullptr, open_pty,
     "a pseudo-terminal for another program, made at start"},
    {"none", "none", false, nullptr, nullptr, "no port: its BIOS base word is 0"},
};

}  // namespace

// The table has static storage, so the span, and the row pointers that LineSetting holds, stay
// valid for the whole run.
std::span<const LineKind> line_kinds() {
  return LINE_KINDS;
}

std::unique_ptr<HostLine> open_line(const std::string& setting_text, int com_number,
                                    const LineOptions& options, std::string& error,
                                    LineRefusal* refusal) {
  error.clear();
  LineRefusal why = LineRefusal::NONE;
  LineSetting setting;
  std::unique_ptr<HostLine> line;
  if (parse_line_setting(setting_text, setting, error)) {
    // Returns before the prefix is added below: an empty error is how the caller tells "none" from
    // a failure.
    if (setting.kind->open == nullptr) return nullptr;
    line = setting.kind->open(setting.target, com_number, options, error, why);
  }
  // Reached with no line after a failed parse or a failed opener, so both kinds of message name
  // the port, as in "COM2: ...".
  if (!line) error = "COM" + std::to_string(com_number) + ": " + error;
  if (refusal) *refusal = why;
  return line;
}

}  // namespace host
