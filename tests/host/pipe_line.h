// A COM port's host line on a pipe, for the back ends' idle waits: the test writes what arrives,
// sets its timer and its count of dropped characters, and reads what the back end did with it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/lines/host_line.h"

namespace host_test {

class PipeLine : public host::HostLine {
 public:
  PipeLine() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeLine() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void arrive(char byte) {
    if (write(fds_[1], &byte, 1) != 1) ADD_FAILURE() << "pipe write failed";
  }
  int wait_fd() const override { return fds_[0]; }
  void service(uint64_t now_us) override {
    services.push_back(now_us);
    char byte;
    pollfd p{fds_[0], POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && read(fds_[0], &byte, 1) == 1) received += byte;
  }
  uint64_t next_timer_us() const override { return timer; }
  void hang_up() override { ++hang_ups; }
  uint64_t dropped_count() const override { return dropped; }
  std::string dropped_notice(uint64_t count) const override {
    return "COM1 pipe: " + std::to_string(count) + " characters dropped, " + why;
  }
  void set_format(const pc::LineFormat&) override {}
  void set_control(bool, bool) override {}
  void transmit(uint8_t) override {}
  bool receive(uint8_t&, uint8_t&) override { return false; }
  uint8_t modem_status() override { return 0; }

  std::vector<uint64_t> services;
  std::string received;
  uint64_t timer = pc::NEVER;
  int hang_ups = 0;
  uint64_t dropped = 0;
  std::string why = "no one is there";  // what the notice of dropped characters says of it

 private:
  int fds_[2];
};

}  // namespace host_test
