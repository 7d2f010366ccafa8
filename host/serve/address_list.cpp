/*
 * Converts socket addresses to and from text and decides which peers an allow list admits. Both
 * address families are first brought to one 16-byte form, so the key, the loopback test and the
 * network comparison treat an IPv4 address and its IPv6-mapped form alike. AllowList::parse stores
 * networks in that form, and allows compares a peer's leading bits with them; while the list is
 * empty, loopback addresses alone are admitted.
 */
#include "host/serve/address_list.h"

#include <arpa/inet.h>

#include <cstring>

namespace host {

namespace {

// An address as 16 bytes, IPv4 as its IPv6-mapped form.
bool address_bytes(const sockaddr* address, uint8_t bytes[16]) {
  if (address->sa_family == AF_INET6) {
    std::memcpy(bytes, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return true;
  }
  if (address->sa_family != AF_INET) return false;
  std::memset(bytes, 0, 10);
  bytes[10] = bytes[11] = 0xFF;
  std::memcpy(bytes + 12, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  return true;
}

bool parse_port(const std::string& text, uint16_t& port) {
  // Five digits at most keep the value at or below 99999, so it cannot overflow before the range
  // check.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool parse_listen_address(const std::string& text, ListenAddress& listen, std::string& error) {
  // The last colon is the one before the port, as an IPv6 address has colons of its own:
  // "[::1]:444" splits into "[::1]" and "444".
  const size_t colon = text.rfind(':');
  uint16_t port = 0;
  if (colon == std::string::npos || !parse_port(text.substr(colon + 1), port)) {
    error = "\"" + text + "\" is no ADDRESS:PORT (e.g. 127.0.0.1:444 or [::1]:444)";
    return false;
  }
  std::string host = text.substr(0, colon);
  listen = {};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto* six = reinterpret_cast<sockaddr_in6*>(&listen.address);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &six->sin6_addr) == 1) {
      listen.length = sizeof(sockaddr_in6);
      return true;
    }
  } else {
    // Anything without brackets must be dotted IPv4. Host names are not looked up, and an empty
    // host, as in ":444", is refused.
    auto* four = reinterpret_cast<sockaddr_in*>(&listen.address);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &four->sin_addr) == 1) {
      listen.length = sizeof(sockaddr_in);
      return true;
    }
  }
  error = "\"" + host + "\" is no numeric address (IPv6 in brackets)";
  return false;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* four = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &four->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(four->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(six->sin6_port));
  }
  return "?";
}

std::string address_key(const sockaddr* address) {
  uint8_t bytes[16];
  // Other address families share the empty key.
  if (!address_bytes(address, bytes)) return {};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool is_loopback(const sockaddr* address) {
  uint8_t bytes[16];
  if (!address_bytes(address, bytes)) return false;
  static constexpr uint8_t LOOPBACK6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // IPv6 has the single loopback address ::1, while IPv4 sets aside everything that starts with
  // 127.
  return std::memcmp(bytes, LOOPBACK6, 16) == 0 ||
         (std::memcmp(bytes, MAPPED, 12) == 0 && bytes[12] == 127);
}

bool AllowList::parse(const std::string& text, std::string& error) {
  networks_.clear();
  size_t start = 0;
  // The <= makes a trailing comma yield one more, empty entry, which is refused below; after the
  // last entry start is size + 1 and the loop ends. Empty text leaves the list empty.
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    const size_t slash = entry.find('/');
    const std::string host = entry.substr(0, slash);
    Network network{};
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    int most = 128;
    if (inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) ==
        1) {
      storage.ss_family = AF_INET;
      most = 32;
    } else if (inet_pton(AF_INET6, host.c_str(),
                         &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) == 1) {
      storage.ss_family = AF_INET6;
    } else {
      error = "\"" + entry + "\" is no address or network (e.g. 192.0.2.7 or 192.0.2.0/24)";
      return false;
    }
    int bits = most;
    if (slash != std::string::npos) {
      const std::string count = entry.substr(slash + 1);
      uint16_t value = 0;
      // parse_port serves as a plain number reader here, so "/" with nothing after it is refused
      // as well.
      if (!parse_port(count, value) || count.size() > 3 || value > most) {
        error = "\"" + entry + "\": the network's bits must be 0 to " + std::to_string(most);
        return false;
      }
      bits = value;
    }
    address_bytes(address, network.bytes);
    // An IPv4 network sits behind the 96 bits of the mapped prefix: /24 is stored as 120, and /0
    // as 96, which covers IPv4 but no other IPv6 addresses.
    network.bits = bits + (most == 32 ? 96 : 0);
    networks_.push_back(network);
  }
  return true;
}

bool AllowList::allows(const sockaddr* address) const {
  if (networks_.empty()) return is_loopback(address);
  uint8_t bytes[16];
  if (!address_bytes(address, bytes)) return false;
  for (const Network& network : networks_) {
    const int whole = network.bits / 8;
    const int rest = network.bits % 8;
    if (std::memcmp(bytes, network.bytes, static_cast<size_t>(whole)) != 0) continue;
    // This must come before bytes[whole] is read: a single address has 128 bits, so whole is 16,
    // one past the array. For an IPv4 /20, stored as 116, whole is 14 and rest 4, so the mask is
    // F0 and the upper half of byte 14 decides.
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    if ((bytes[whole] & mask) == (network.bytes[whole] & mask)) return true;
  }
  return false;
}

}  // namespace host
