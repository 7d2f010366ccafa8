// What every line on a descriptor does when its device or peer goes away and comes back: the
// tries to get it back and their back-off, on a clock the test gives.
#include "host/lines/fd_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// A line on one end of a socket pair, whose tries to come back the test answers.
class ComingBackLine : public host::FdLine {
 public:
  explicit ComingBackLine(int fd) : FdLine("COM1 test:line", fd) {}
  void lose() { peer_gone("the test took it away"); }

  std::vector<uint64_t> tries;
  int back_on = -1;  // the descriptor the next try finds it on; -1: the try fails

 protected:
  bool reconnects() const override { return true; }
  void try_again(uint64_t now_us) override {
    tries.push_back(now_us);
    if (back_on < 0) {
      retry_later(now_us);
      return;
    }
    attach(back_on);
    back_on = -1;
  }
};

int socket_end(int& other) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  other = pair[1];
  return pair[0];
}

TEST(FdLineReconnect, TriesBackOffToASecondAndStartAfreshAfterAStay) {
  int far_end = -1;
  ComingBackLine line(socket_end(far_end));
  constexpr uint64_t START = 5000000;
  line.service(START);
  EXPECT_EQ(line.next_timer_us(), pc::NEVER) << "nothing to try while it is there";
  line.lose();
  line.transmit('A');
  line.transmit('T');
  EXPECT_EQ(line.dropped_count(), 2u);
  EXPECT_EQ(line.dropped_notice(2),
            "COM1: 2 characters dropped, the device is not there (test:line)");

  std::vector<uint64_t> waits;
  uint64_t last = START;
  for (int i = 0; i < 6; ++i) {
    const uint64_t due = line.next_timer_us();
    waits.push_back(due - last);
    line.service(due - 1);
    EXPECT_EQ(line.tries.size(), static_cast<size_t>(i)) << "no try before it is due";
    line.service(due);
    last = due;
  }
  EXPECT_EQ(waits, (std::vector<uint64_t>{100000, 200000, 400000, 800000, 1000000, 1000000}));

  int other_far_end = -1;
  line.back_on = socket_end(other_far_end);
  line.service(line.next_timer_us());
  EXPECT_EQ(line.modem_status(), pc::LINE_CTS | pc::LINE_DSR);
  EXPECT_EQ(line.next_timer_us(), pc::NEVER);
  line.transmit('Z');
  char got = 0;
  EXPECT_EQ(::read(other_far_end, &got, 1), 1);
  EXPECT_EQ(got, 'Z');

  // Gone again at once: the back-off goes on; gone after a while there: it starts afresh.
  const uint64_t back_at = line.tries.back();
  line.lose();
  EXPECT_EQ(line.next_timer_us(), back_at + 1000000);
  ::close(far_end);
  line.back_on = socket_end(far_end);
  line.service(line.next_timer_us());
  const uint64_t later = line.next_timer_us() == pc::NEVER ? back_at + 5000000 : 0;
  line.service(later);
  line.lose();
  EXPECT_EQ(line.next_timer_us(), later + 100000);
  line.close();
  EXPECT_EQ(line.next_timer_us(), pc::NEVER) << "no tries once closed";
  EXPECT_EQ(line.report(),
            "COM1 test:line: the test took it away after 0 characters were sent; it came back 2 "
            "times; 2 sent while it was away were dropped\n");
  ::close(far_end);
  ::close(other_far_end);
}

}  // namespace
