// Where the gateway listens and whom it lets in: ADDR:PORT ([ADDR]:PORT for IPv6) and a list of
// addresses and networks (ADDR or ADDR/BITS, IPv4 or IPv6, separated by commas).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ListenAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// False with a message when `text` is no ADDR:PORT of numeric address and port.
bool parse_listen_address(const std::string& text, ListenAddress& listen, std::string& error);

// The address and port of a socket address, as the log shows it: 127.0.0.1:444, [::1]:444.
std::string address_text(const sockaddr* address);

// The address without its port, IPv4 as its IPv6-mapped form, as bytes: one a machine.
std::string address_key(const sockaddr* address);

// Whether an address is the machine's own (127.0.0.0/8, ::1, or IPv4 loopback mapped to IPv6).
bool is_loopback(const sockaddr* address);

class AllowList {
 public:
  // Empty `text`: only the machine itself; else only those listed (the machine itself too only
  // when listed). False with a message naming the entry that is wrong.
  bool parse(const std::string& text, std::string& error);
  bool allows(const sockaddr* address) const;
  bool only_loopback() const { return networks_.empty(); }

 private:
  struct Network {
    uint8_t bytes[16];  // IPv4 as IPv6-mapped
    int bits;
  };
  std::vector<Network> networks_;
};

}  // namespace host
