// Who holds a lock: what a refusal names, so that the user can find the other process.
#pragma once

#include <string>

namespace host {

// The process that holds a flock(2) on the file `fd` is open on, from /proc/locks; 0 when it
// cannot be told.
long flock_holder(int fd);
// The same for the file at `path`, for a device whose open was refused.
long flock_holder(const std::string& path);

// The command of the process `pid` as the system knows it, its plain characters only; empty when
// it cannot be read.
std::string process_name(long pid);
// " (process N, NAME)" for the process `pid`, NAME its command as the system knows it (left out
// when it cannot be read); empty for 0.
std::string holder_text(long pid);

}  // namespace host
