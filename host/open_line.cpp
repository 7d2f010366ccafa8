// The factory of COM port lines, from the setting that names one.
#include <time.h>

#include <string_view>

#include "host/host_line.h"
#include "host/modem_line.h"
#include "host/monotonic_clock.h"
#include "host/pty_line.h"
#include "host/tcp_line.h"
#include "host/tty_line.h"

namespace host {

namespace {

// Without a log setting the modem gets -1 as its descriptor. A log that is named but cannot be
// opened fails the whole line.
std::unique_ptr<HostLine> open_modem(int com_number, const LineOptions& options,
                                     std::string& error) {
  int log_fd = -1;
  if (!options.modem_log.empty()) {
    log_fd = open_modem_log(options.modem_log, error);
    if (log_fd < 0) return nullptr;
  }
  return std::make_unique<ModemLine>(com_number, log_fd, options.modem_log, monotonic_us,
                                     ::time(nullptr));
}

}  // namespace

// A nullptr has two meanings, told apart by error: for "none" it stays empty, as that case returns
// before the port name is put in front; a failure reads like "COM1: " and the reason.
std::unique_ptr<HostLine> open_line(const std::string& spec, int com_number,
                                    const LineOptions& options, std::string& error) {
  error.clear();
  const std::string port = "COM" + std::to_string(com_number);
  std::unique_ptr<HostLine> line;
  if (spec == "none") return nullptr;
  const auto starts = [&](std::string_view prefix) { return spec.rfind(prefix, 0) == 0; };
  if (spec == "modem") {
    line = open_modem(com_number, options, error);
  } else if (starts("tty:") && spec.size() > 4) {
    // A bare "tty:" fails the size test and ends as an unknown line, while a bare "tcp:" goes on
    // to open_tcp_line with empty text.
    line = open_tty_line(spec.substr(4), com_number, error);
  } else if (spec == "pty") {
    line = open_pty_line(options.pty_link, com_number, error);
  } else if (starts("tcp:")) {
    line = open_tcp_line(spec.substr(4), com_number, error);
  } else {
    error = "unknown line \"" + spec + "\" (use modem, tty:PATH, tcp:HOST:PORT, pty or none)";
  }
  if (!line) error = port + ": " + error;
  return line;
}

}  // namespace host
