#include "host/common/made_links.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/backend.h"

namespace host {

namespace {

struct MadeLink {
  char path[PATH_MAX];
  char target[PATH_MAX];
};

// A slot is filled before it is marked made, so that a handler reads only whole entries.
MadeLink links[pc::COM_PORTS];
std::atomic<bool> made[pc::COM_PORTS];

// Only a link that still points where it was made to: another run may have replaced it.
void remove_if_ours(const char* path, const char* target) {
  char found[PATH_MAX];
  const ssize_t size = ::readlink(path, found, sizeof found - 1);
  if (size < 0) return;
  found[size] = '\0';
  if (std::strcmp(found, target) == 0) ::unlink(path);
}

}  // namespace

void remember_made_link(const std::string& link, const std::string& target) {
  if (link.size() >= PATH_MAX || target.size() >= PATH_MAX) return;
  for (int slot = 0; slot < pc::COM_PORTS; ++slot) {
    if (made[slot]) continue;
    std::memcpy(links[slot].path, link.c_str(), link.size() + 1);
    std::memcpy(links[slot].target, target.c_str(), target.size() + 1);
    made[slot] = true;
    return;
  }
}

void remove_made_link(const std::string& link, const std::string& target) {
  for (int slot = 0; slot < pc::COM_PORTS; ++slot) {
    if (made[slot] && link == links[slot].path) made[slot] = false;
  }
  remove_if_ours(link.c_str(), target.c_str());
}

void remove_made_links_now() {
  const int saved_errno = errno;
  for (int slot = 0; slot < pc::COM_PORTS; ++slot) {
    if (made[slot].exchange(false)) remove_if_ours(links[slot].path, links[slot].target);
  }
  errno = saved_errno;
}

}  // namespace host
