// Each scripted page's outcome as one line of the system log (syslog or journald, ident
// "pagedial"), so that a monitoring system learns of a failed page even when nobody reads the
// page's output; failures go at a higher priority than pages that went out.
#pragma once

#include <string>

namespace host {

// The priority of a page that ended with `exit_code`: LOG_INFO when it went out, LOG_WARNING when
// it made no telephone call (the built-in modem), LOG_ERR for every other failure.
int system_log_priority(int exit_code);

// The line: the contact as given, the exit code, why the page failed and what the line saw, e.g.
//   page "JOHN": exit 5: COM1: the modem answered BUSY; COM1 tty:/dev/ttyS0 "JOHN" "ATDT5#" ...
std::string system_log_text(const std::string& contact, int exit_code, const std::string& error,
                            const std::string& result);

// Writes that line; a system log that is not there loses it and stops nothing.
void tell_system_log(const std::string& contact, int exit_code, const std::string& error,
                     const std::string& result);

}  // namespace host
