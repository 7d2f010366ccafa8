#include "host/common/exclusive_devices.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

namespace host {

namespace {

constexpr int HELD_LIMIT = 8;  // four COM ports, with room for a device being reopened

std::atomic<int> held[HELD_LIMIT] = {-1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace

bool hold_exclusive(int fd) {
  if (::ioctl(fd, TIOCEXCL) != 0) return false;
  for (auto& slot : held) {
    int free = -1;
    if (slot.compare_exchange_strong(free, fd)) return true;
  }
  // No room to remember it: an exclusive device that a fault could leave locked is not taken.
  ::ioctl(fd, TIOCNXCL);
  errno = ENOSPC;
  return false;
}

void release_exclusive(int fd) {
  if (fd < 0) return;
  for (auto& slot : held) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) {
      ::ioctl(fd, TIOCNXCL);
      return;
    }
  }
}

void release_all_exclusive_now() {
  const int saved_errno = errno;
  for (auto& slot : held) {
    const int fd = slot.exchange(-1);
    if (fd >= 0) ::ioctl(fd, TIOCNXCL);
  }
  errno = saved_errno;
}

}  // namespace host
