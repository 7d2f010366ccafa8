/*
 * Finds a local process that is the client end of a TCP connection to a given server address. The
 * search joins two views of /proc on socket inodes: connections_to() gathers the inodes of
 * matching rows in the kernel's TCP table, and owner_of() then walks the processes' descriptors
 * for one of them. The set of inodes is all that passes between the two steps. Nothing is cached,
 * so each call reads the state afresh.
 */
#include "host/common/socket_holder.h"

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace host {

namespace {

constexpr const char* ESTABLISHED = "01";

// The kernel writes an address as the 32-bit words of its bytes, each in the machine's order.
bool same_address(const std::string& hex, const uint8_t* bytes, size_t size) {
  // Two hex digits a byte: 8 for IPv4, 32 for IPv6. This also keeps every substr() below within
  // the string.
  if (hex.size() != size * 2) return false;
  for (size_t word = 0; word < size / 4; ++word) {
    const uint32_t value =
        static_cast<uint32_t>(std::strtoul(hex.substr(word * 8, 8).c_str(), nullptr, 16));
    if (std::memcmp(&value, bytes + word * 4, 4) != 0) return false;
  }
  return true;
}

// The inodes of the sockets whose remote end is `bytes`:`port`, from a /proc/net table.
void connections_to(const char* table, const uint8_t* bytes, size_t size, uint16_t port,
                    std::set<unsigned long>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const size_t colon = remote.find(':');
    if (!fields || state != ESTABLISHED || colon == std::string::npos || inode == 0) continue;
    // The table prints the port as a plain hex number, 1F90 for 8080, so `port` must already be in
    // host order.
    if (std::strtoul(remote.c_str() + colon + 1, nullptr, 16) != port) continue;
    if (same_address(remote.substr(0, colon), bytes, size)) inodes.insert(inode);
  }
}

// The first process with one of `inodes` among its descriptors.
long owner_of(const std::set<unsigned long>& inodes) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return 0;
  long found = 0;
  while (found == 0) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    const long pid = std::atol(process->d_name);
    // Names that are not numbers, such as "self", give 0 here and are passed over.
    if (pid <= 0) continue;
    const std::string folder = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) continue;  // another user's, or gone
    while (const dirent* entry = ::readdir(descriptors)) {
      char target[64];
      const std::string path = folder + "/" + entry->d_name;
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      // readlink() writes no terminator, hence the byte kept free above.
      target[length] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode)) {
        found = pid;
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return found;
}

}  // namespace

long tcp_client_holder(const sockaddr* server, socklen_t size) {
  std::set<unsigned long> inodes;
  if (server->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(server);
    connections_to("/proc/net/tcp", reinterpret_cast<const uint8_t*>(&v4->sin_addr), 4,
                   ntohs(v4->sin_port), inodes);
  } else if (server->sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(server);
    connections_to("/proc/net/tcp6", v6->sin6_addr.s6_addr, 16, ntohs(v6->sin6_port), inodes);
  }
  // With no matching connection the walk through every process is spared; an address of another
  // family or too short a `size` ends here too.
  return inodes.empty() ? 0 : owner_of(inodes);
}

}  // namespace host
