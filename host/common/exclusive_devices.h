// The serial devices this process holds exclusively (TIOCEXCL). The flag outlives the process on
// the device, so it is cleared on every way out: the line's own close, and the fault handlers and
// exit, which may never reach that close.
#pragma once

namespace host {

// Makes `fd` exclusive; false (errno set) when the device refuses.
bool hold_exclusive(int fd);
// Clears the flag on `fd` (TIOCNXCL) before it is closed.
void release_exclusive(int fd);
// Clears the flag on every device still held (async-signal-safe).
void release_all_exclusive_now();

}  // namespace host
