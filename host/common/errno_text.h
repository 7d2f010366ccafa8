// What an errno value means, in the C library's words, for the host's messages.
#pragma once

#include <string>

namespace host {

std::string errno_text(int error);

}  // namespace host
