/*
 * Copies strerror's text into a string that later calls cannot overwrite.
 */
#include "host/common/errno_text.h"

#include <cstring>

namespace host {

std::string errno_text(int error) {
  return std::strerror(error);
}

}  // namespace host
