// Who is being paged, from what the screen shows: the paging call opens its dialing window,
// "Dialing NAME  NUMBER  DIGITS", before it sends the dial command. The host reads the name from
// the presented frame, which crosses the seam like the line's bytes, rather than from the
// program's own buffers; the dial command it sees tells the name from the number when either
// holds a double blank.
#pragma once

#include <string>

#include "platform/backend.h"

namespace host {

// The dialing window's text in `frame` ("Dialing " and what follows, blanks kept), empty when the
// frame shows no dialing window.
std::string dialing_message(const pc::Frame& frame);

// The name in a dialing window's `message` whose number and digits make `command`, the dial
// command as sent ("ATDT", the number, the wait's commas, the digits and a "#" unless they hold
// one); empty when the window is not that command's.
std::string contact_dialled(const std::string& message, const std::string& command);

}  // namespace host
