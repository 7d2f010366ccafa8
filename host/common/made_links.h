// The symbolic links this process made (a pty port's link to its device). The line's own close
// removes its link; the fault handlers and exit, which may never reach that close, remove every
// link still made, so that a crash leaves none behind for the next run to be refused at.
#pragma once

#include <string>

namespace host {

// Remembers that `link` (an absolute path) was made to point to `target`.
void remember_made_link(const std::string& link, const std::string& target);
// Removes `link` if it still points to `target`, and forgets it.
void remove_made_link(const std::string& link, const std::string& target);
// Removes every link still remembered that still points to its target (async-signal-safe).
void remove_made_links_now();

}  // namespace host
