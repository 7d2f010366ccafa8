// The gateway's own log: each connection and each page, to the system log (ident pagedial) and
// to standard error, unless standard error is the journal already.
#pragma once

#include <string>

namespace host {

// Opens the system log; once, before the first line.
void open_serve_log();
// One line; `text` is shown with its control bytes escaped. `priority` as syslog(3)'s.
void serve_log(int priority, const std::string& text);

}  // namespace host
