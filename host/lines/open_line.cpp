// The factory of COM port lines, from the setting that names one.
#include <time.h>

#include "host/common/monotonic_clock.h"
#include "host/lines/device_setting.h"
#include "host/lines/host_line.h"
#include "host/lines/modem_line.h"
#include "host/lines/pty_line.h"
#include "host/lines/tcp_line.h"
#include "host/lines/tty_line.h"

namespace host {

namespace {

// The log descriptor is -1, so the modem line opens the log at its first entry, and a run without
// calls leaves the file untouched.
std::unique_ptr<HostLine> open_modem(int com_number, const LineOptions& options) {
  return std::make_unique<ModemLine>(com_number, -1, options.modem_log, monotonic_us,
                                     ::time(nullptr));
}

}  // namespace

// Clears the old error, parses the setting and lets the opener of its kind fill in the line or the
// error.
std::unique_ptr<HostLine> open_line(const std::string& setting_text, int com_number,
                                    const LineOptions& options, std::string& error,
                                    LineRefusal* refusal) {
  error.clear();
  LineRefusal why = LineRefusal::NONE;
  LineSetting setting;
  std::unique_ptr<HostLine> line;
  if (parse_line_setting(setting_text, setting, error)) {
    switch (setting.kind) {
      case LineSetting::NONE:
        // Leaves at once with the error still empty, which tells the caller that no port was
        // wanted; going on would add the "COM" prefix and look like a failure.
        return nullptr;
      case LineSetting::MODEM:
        line = open_modem(com_number, options);
        break;
      case LineSetting::TTY:
        line = open_tty_line(setting.target, com_number, options, error, why);
        break;
      case LineSetting::PTY:
        line = open_pty_line(options.pty_link, com_number, error);
        break;
      case LineSetting::TCP:
        line = open_tcp_line(setting.target, com_number, error);
        break;
    }
  }
  // A failed parse and a failed opener meet here, so either message begins with the port, such as
  // "COM1: ".
  if (!line) error = "COM" + std::to_string(com_number) + ": " + error;
  if (refusal) *refusal = why;
  return line;
}

}  // namespace host
