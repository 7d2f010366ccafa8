// Checks that must hold for an ordinary user: root ignores file permissions and exclusive
// devices, so when the tests run as root such a check runs in a child process as nobody.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/host/child_check.h"

namespace host_test {

// Opens `path` for reading and writing as an ordinary program would (no lock of its own), as
// nobody: "opened", or the system's word for why not.
inline std::string ordinary_open(const std::string& path) {
  return as_unprivileged([&] {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    return std::string("opened");
  });
}

}  // namespace host_test
