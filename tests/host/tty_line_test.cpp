// A COM port on a host serial device, tried against a pseudo-terminal pair.
#include "host/lines/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/common/exclusive_devices.h"
#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"
#include "host/common/turn_queue.h"
#include "tests/host/line_waits.h"
#include "tests/host/unprivileged.h"
#include "tests/sim/sim_pc.h"

namespace {

using line_test::read_some;
using line_test::service_until;

class TtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    path = ::ttyname(slave);
    ASSERT_EQ(::tcgetattr(slave, &original), 0);
    // An ordinary user may open it: only the exclusive flag may stand in the way.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    char folder[] = "/tmp/pagedial-locks.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    lock_folder = folder;
    ASSERT_EQ(::chmod(folder, 01777), 0);  // as /run/lock is
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
    ::close(slave);
    std::filesystem::remove_all(lock_folder);
  }
  // The line, with its device taken as the program's first character takes it.
  std::unique_ptr<host::HostLine> open(int com = 2) {
    host::LineOptions options;
    options.lock_folder = lock_folder;
    auto line = host::open_line("tty:" + path, com, options, error);
    if (line && !taken(*line)) return nullptr;
    return line;
  }
  // Whether the line has its device once the program wants to send; `error` says why not.
  bool taken(host::HostLine& line) {
    if (!line.ready_to_send()) {
      error = "still waiting";
      return false;
    }
    host::LineRefusal why = host::LineRefusal::NONE;
    return !line.refused(error, why);
  }
  termios now_settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }

  int master = -1;
  int slave = -1;  // held by the test, so that the device's settings can be read
  std::string path;
  termios original{};
  std::string error;
  std::string lock_folder;  // of the UUCP lock files
};

TEST_F(TtyLineTest, OpensRawAndAppliesTheUartsFormat) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  termios t = now_settings();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // CLOCAL keeps a missing carrier from blocking the line, CREAD lets it receive, and HUPCL drops
  // DTR at the last close.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t{CLOCAL | CREAD | HUPCL});
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  // 1200 is the speed before the program has set any format.
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B1200});

  // A pty keeps only the speed and stop bits; the rest is shown on the settings themselves.
  line->set_format({9600, 7, 'E', 2});
  t = now_settings();
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B9600});
  EXPECT_EQ(::cfgetispeed(&t), speed_t{B9600});
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  // A character with a parity error must be passed on with a mark. IGNPAR would drop it silently,
  // so it has to be off.
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IGNPAR), tcflag_t{INPCK | PARMRK});
}

// The editor's way: the device is taken when the program sends, waited for in the background
// while another holder has it (the program is told, and told again when it is free), and let go
// once the call's reply time has passed; a wait that outlasts its limit drops what is sent, and
// a stop ends a wait at once.
TEST_F(TtyLineTest, ADeviceIsHeldOnlyWhileUsedAndWaitedForInTheBackground) {
  std::vector<std::string> notices;
  host::LineOptions options;
  options.lock_folder = lock_folder;
  options.wait_us = 60'000'000;
  options.wait_in_background = true;
  options.waiting = [&](const std::string& text) { notices.push_back(text); };
  auto line = host::open_line("tty:" + path, 2, options, error);
  ASSERT_NE(line, nullptr) << error;
  const std::string lock = lock_folder + "/LCK.." + path.substr(path.rfind('/') + 1);
  EXPECT_FALSE(std::filesystem::exists(lock)) << "nothing is taken before the program sends";
  EXPECT_EQ(host_test::ordinary_open(path), "opened");

  host::TtyDevice other = host::open_tty_device(path, lock_folder);
  ASSERT_GE(other.fd, 0) << other.error;
  EXPECT_FALSE(line->ready_to_send()) << "held by another: the UART keeps its character";
  ASSERT_EQ(notices.size(), 1u);
  const std::string holder = "(process " + std::to_string(::getpid()) + ", host_tests)";
  EXPECT_EQ(notices[0], "COM2 is in use " + holder +
                            ": the start-up carriage return waits up to 60 s for it (" + path + ")")
      << "the first character is the start-up's, for which no page waits";
  line->service(host::monotonic_us() + 1'000'000);
  EXPECT_FALSE(line->ready_to_send()) << "still held";
  host::release_exclusive(other.fd);
  ::close(other.fd);
  other.lock.release();
  line->service(host::monotonic_us() + 1'000'000);
  EXPECT_TRUE(line->ready_to_send());
  EXPECT_EQ(notices.back(), "COM2 is free now");
  line->transmit('x');
  EXPECT_EQ(read_some(master, 1), "x");
  EXPECT_EQ(std::filesystem::exists(lock), true);

  // Let go only when allowed, and not before the reply time after the last character.
  line->service(host::monotonic_us() + 3'000'000);
  EXPECT_EQ(host_test::ordinary_open(path), std::strerror(EBUSY)) << "not allowed yet";
  line->may_let_go(true);
  line->service(host::monotonic_us() + 1'000'000);
  EXPECT_EQ(host_test::ordinary_open(path), std::strerror(EBUSY)) << "a reply may still come";
  line->service(host::monotonic_us() + host::TtyLine::LET_GO_AFTER_US);
  EXPECT_EQ(host_test::ordinary_open(path), "opened");
  EXPECT_FALSE(std::filesystem::exists(lock));
  line->may_let_go(false);

  // A wait that outlasts its limit: what is sent is dropped, and the notice names the holder.
  other = host::open_tty_device(path, lock_folder);
  ASSERT_GE(other.fd, 0) << other.error;
  EXPECT_FALSE(line->ready_to_send());
  EXPECT_EQ(notices.back(),
            "COM2 is in use " + holder + ": the page waits up to 60 s for it (" + path + ")");
  line->service(host::monotonic_us() + 61'000'000);
  EXPECT_TRUE(line->ready_to_send()) << "given up";
  line->transmit('y');
  EXPECT_EQ(line->dropped_count(), 1u);
  EXPECT_NE(line->dropped_notice(1).find("in use by another program (process " +
                                         std::to_string(::getpid()) + ", host_tests)"),
            std::string::npos)
      << line->dropped_notice(1);
  // The next call tries again, and a stop during its wait ends it.
  line->may_let_go(true);
  line->service(host::monotonic_us());
  line->may_let_go(false);
  EXPECT_FALSE(line->ready_to_send());
  line->hang_up();
  EXPECT_TRUE(line->ready_to_send());
  host::LineRefusal why = host::LineRefusal::NONE;
  EXPECT_TRUE(line->refused(error, why));
  EXPECT_EQ(why, host::LineRefusal::STOPPED);
  EXPECT_EQ(error, "COM2: stopped while waiting for " + path);
  host::release_exclusive(other.fd);
  ::close(other.fd);
}

// The editor's start-up carriage return finds the device held and its wait runs out: only that
// character is dropped (told after the run), and a page called meanwhile, whose characters wait
// behind it, is waited for in its own turn with a notice of its own and a whole wait, not
// dropped at the start-up's deadline.
TEST_F(TtyLineTest, APageCalledWhileTheStartUpWaitsGetsAWaitOfItsOwn) {
  std::vector<std::string> notices;
  host::LineOptions options;
  options.lock_folder = lock_folder;
  options.wait_us = 60'000'000;
  options.wait_in_background = true;
  options.waiting = [&](const std::string& text) { notices.push_back(text); };
  auto line = host::open_line("tty:" + path, 2, options, error);
  ASSERT_NE(line, nullptr) << error;
  host::TtyDevice other = host::open_tty_device(path, lock_folder);
  ASSERT_GE(other.fd, 0) << other.error;
  EXPECT_FALSE(line->ready_to_send()) << "the start-up's carriage return waits";
  const uint64_t start = host::monotonic_us();
  line->service(start + 61'000'000);
  ASSERT_TRUE(line->ready_to_send()) << "given up";
  line->transmit('\r');
  EXPECT_EQ(line->dropped_count(), 0u) << "no call's character, and no notice over the page's";
  EXPECT_NE(line->report().find("COM2 tty:" + path +
                                ": the start-up carriage return was not sent: " + path +
                                " is in use by another program (process " +
                                std::to_string(::getpid()) + ", host_tests)"),
            std::string::npos)
      << line->report();
  const size_t told = notices.size();
  EXPECT_FALSE(line->ready_to_send()) << "the page's first character waits for its own turn";
  ASSERT_EQ(notices.size(), told + 1);
  EXPECT_NE(notices.back().find(": the page waits up to 60 s for it"), std::string::npos)
      << notices.back();
  line->service(host::monotonic_us() + 30'000'000);
  EXPECT_FALSE(line->ready_to_send()) << "still within the page's own wait";
  host::release_exclusive(other.fd);
  ::close(other.fd);
  other.lock.release();
  line->service(host::monotonic_us() + 31'000'000);
  ASSERT_TRUE(line->ready_to_send());
  EXPECT_EQ(notices.back(), "COM2 is free now: the page goes out");
  line->transmit('A');
  EXPECT_EQ(read_some(master, 1), "A");
  EXPECT_EQ(line->dropped_count(), 0u) << "nothing of the page was dropped";
}

TEST(TtyFormat, UartFormatsBecomeTerminalSettings) {
  // Mark and space parity both need CMSPAR; PARODD makes the difference, set for mark and clear
  // for space. For 16457 baud, 19200 is 2743 away and 9600 is 6857 away, so B19200 is chosen.
  const struct {
    pc::LineFormat format;
    speed_t speed;
    tcflag_t cflags;  // of CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
  } cases[] = {
      {{1200, 8, 'N', 1}, B1200, CS8},
      {{9600, 7, 'E', 2}, B9600, CS7 | PARENB | CSTOPB},
      {{300, 7, 'O', 1}, B300, CS7 | PARENB | PARODD},
      {{2400, 8, 'M', 1}, B2400, CS8 | PARENB | PARODD | CMSPAR},
      {{110, 5, 'S', 2}, B110, CS5 | PARENB | CMSPAR | CSTOPB},
      {{16457, 6, 'N', 1}, B19200, CS6},  // divisor 7: the nearest standard speed
      {{1, 8, 'N', 1}, B50, CS8},         // divisor 0 is 65536, and never B0 (hang up)
  };
  // The bits start out set so that with_format has to clear as well as set: 8N1 must lose both the
  // parity and the second stop bit. CLOCAL and HUPCL are no part of a format and must survive.
  termios start{};
  start.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CLOCAL | HUPCL;
  start.c_iflag = IGNPAR | ISTRIP | BRKINT;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.baud);
    const termios t = host::with_format(start, c.format);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflags);
    EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL), tcflag_t{CLOCAL | HUPCL});
    // The input flags are compared whole, for 'N' too: ISTRIP would cut off the eighth bit, and
    // IGNPAR would hide errors.
    EXPECT_EQ(t.c_iflag, tcflag_t{INPCK | PARMRK});
  }
}

TEST_F(TtyLineTest, BytesBothWaysUnchanged) {
  // The nine bytes to be received are given with their length, because the NUL among them would
  // otherwise end the string at seven.
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  // 377 reaches the program once, though the device marks it by doubling, and 377 0 'z' is three
  // characters, not a character marked as received with an error.
  line_test::expect_bytes_both_ways(*line, master, "ATDT555,,,123#\r\n\xFF",
                                    std::string("\r\nOK\r\n\xFF\0z", 9));
  // A line that lost nothing has nothing to report.
  EXPECT_EQ(line->report(), "");
}

TEST_F(TtyLineTest, ASecondOpenIsRefused) {
  auto first = open(2);
  ASSERT_NE(first, nullptr) << error;
  const std::string in_use = "COM3: " + path + " is in use by another program (process " +
                             std::to_string(::getpid()) + ", host_tests)";
  const std::string lock_file =
      ": lock file " + lock_folder + "/LCK.." + path.substr(path.rfind('/') + 1);
  EXPECT_EQ(open(3), nullptr);
  EXPECT_EQ(error, in_use + lock_file);
  EXPECT_EQ(host_test::as_unprivileged([&] {
              error.clear();
              return open(3) ? std::string("opened") : error;
            }),
            in_use + lock_file)
      << "an ordinary user is told the holder its lock file names";
  // Without lock files, flock and the exclusive flag still refuse it, and name the holder.
  for (const bool unprivileged : {false, true}) {
    EXPECT_EQ(host_test::in_child(
                  [&] {
                    error.clear();
                    host::LineOptions options;
                    auto line = host::open_line("tty:" + path, 3, options, error);
                    return line && taken(*line) ? "opened" : error;
                  },
                  {.unprivileged = unprivileged}),
              in_use)
        << (unprivileged ? "as an ordinary user" : "as this user");
  }
  EXPECT_EQ(host_test::ordinary_open(path), std::strerror(EBUSY))
      << "a program that takes no lock is refused too";
  first->close();
  EXPECT_EQ(host_test::ordinary_open(path), "opened") << "free for everyone once closed";
  EXPECT_NE(open(3), nullptr) << "free again once closed: " << error;
}

TEST_F(TtyLineTest, AFaultOrAnExitWithoutCloseFreesTheDevice) {
  for (const int ending : {SIGABRT, SIGSEGV, 0}) {
    SCOPED_TRACE(ending);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::install_signal_handlers();
      static host::HostLine* held = open().release();  // never closed: only the handlers free it
      if (held == nullptr) _exit(99);
      if (ending) raise(ending);
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "the device did not open";
    EXPECT_EQ(host_test::ordinary_open(path), "opened");
    EXPECT_TRUE(std::filesystem::is_empty(lock_folder)) << "a UUCP lock file was left behind";
  }
}

TEST_F(TtyLineTest, CloseRestoresTheSettingsFound) {
  // These settings differ from what the line uses, in HUPCL and in speed, so close passes only by
  // putting back what it found.
  termios cooked = original;
  cooked.c_cflag &= ~HUPCL;
  ::cfsetospeed(&cooked, B38400);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  line->set_format({1200, 7, 'E', 1});
  line->transmit('x');
  line->close();
  const termios t = now_settings();
  EXPECT_EQ(t.c_iflag, cooked.c_iflag);
  EXPECT_EQ(t.c_oflag, cooked.c_oflag);
  EXPECT_EQ(t.c_cflag, cooked.c_cflag);
  EXPECT_EQ(t.c_lflag, cooked.c_lflag);
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B38400});
  // The character was sent just before close, so close must let it out and not discard it.
  EXPECT_EQ(read_some(master, 1), "x") << "what was sent went out before";
}

// A device with modem control lines, its requests watched.
class WatchedTty : public host::TtyLine {
 public:
  using TtyLine::TtyLine;
  // Request and bits in the order they were made, as both the order and the grouping are compared.
  std::vector<std::pair<unsigned long, int>> requests;
  int status_bits = 0;

 protected:
  // Stands in for the driver: a status query is answered from status_bits, and other requests are
  // recorded and succeed. Queries are left out of the list, so modem_status does not disturb the
  // comparisons.
  int modem_ioctl(unsigned long request, int* bits) override {
    if (request == TIOCMGET) {
      *bits = status_bits;
    } else {
      requests.emplace_back(request, *bits);
    }
    return 0;
  }
};

TEST_F(TtyLineTest, ModemControlLinesAndDtrDroppedOnClose) {
  host::TtyDevice device = host::open_tty_device(path, {});
  ASSERT_GE(device.fd, 0) << device.error;
  WatchedTty line("COM2 tty:" + path, device.fd, device.saved);
  line.set_control(true, false);
  using Request = std::pair<unsigned long, int>;
  EXPECT_EQ(line.requests, (std::vector<Request>{{TIOCMBIS, TIOCM_DTR}, {TIOCMBIC, TIOCM_RTS}}));
  const std::pair<int, uint8_t> statuses[] = {
      {0, 0},
      {TIOCM_CTS | TIOCM_DSR, pc::LINE_CTS | pc::LINE_DSR},
      {TIOCM_RI, pc::LINE_RI},
      {TIOCM_CD | TIOCM_DTR, pc::LINE_DCD},
  };
  for (const auto& [bits, lines] : statuses) {
    line.status_bits = bits;
    EXPECT_EQ(line.modem_status(), lines);
  }
  line.requests.clear();
  line.close();
  EXPECT_EQ(line.requests, (std::vector<Request>{{TIOCMBIC, TIOCM_DTR | TIOCM_RTS}}));
}

TEST_F(TtyLineTest, AHangUpDropsDtrAndKeepsItDown) {
  host::TtyDevice device = host::open_tty_device(path, {});
  ASSERT_GE(device.fd, 0) << device.error;
  WatchedTty line("COM2 tty:" + path, device.fd, device.saved);
  line.set_control(true, true);
  line.requests.clear();
  line.hang_up();
  line.set_control(true, true);  // the program's MCR still says DTR: the modem stays hung up
  using Request = std::pair<unsigned long, int>;
  EXPECT_EQ(line.requests, (std::vector<Request>{{TIOCMBIC, TIOCM_DTR | TIOCM_RTS},
                                                 {TIOCMBIC, TIOCM_DTR | TIOCM_RTS}}));
}

TEST_F(TtyLineTest, ADeviceWithoutModemLinesCountsAsReady) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  line->set_control(true, true);  // a pty has no modem control: refused, and not an error
  // When the device cannot tell, CTS and DSR are taken as on, or a program waiting for them would
  // never send. DCD and RI stay off.
  EXPECT_EQ(line->modem_status(), pc::LINE_CTS | pc::LINE_DSR);
  EXPECT_GE(line->wait_fd(), 0);
}

TEST_F(TtyLineTest, ADeviceThatGoesAwayIsReportedAndNeverBlocks) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  // The 5 is the number of characters sent after the loss, which the report must give as dropped.
  line_test::expect_loss_reported(*line, master, 5,
                                  "COM2 tty:" + path +
                                      ": the device went away after 2 characters were sent; 5 "
                                      "sent afterwards were dropped\n");
}

TEST(TtyLineReconnect, ADeviceThatComesBackIsOpenedAgainAsItWasSetUp) {
  // The device is reached through a link, as a USB adapter through /dev/serial/by-id.
  sim::SimFiles files;
  const std::string link = files.path("ttyUSB").string();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::filesystem::create_symlink(::ttyname(slave), link);
  ::close(slave);
  host::LineOptions options;
  std::string error;
  auto line = host::open_line("tty:" + link, 1, options, error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(line->ready_to_send());
  line->set_format({9600, 7, 'E', 1});
  line->transmit('A');
  EXPECT_EQ(read_some(master, 1), "A");
  EXPECT_EQ(line->departures_count(), 0u);

  // Unplugged: the device goes, and what is sent meanwhile is dropped and counted.
  ::close(master);
  std::filesystem::remove(link);
  EXPECT_TRUE(service_until(*line, [&] { return line->modem_status() == 0; }));
  EXPECT_EQ(line->departures_count(), 1u) << "a call under way can tell it went";
  line->transmit('B');
  EXPECT_EQ(line->dropped_count(), 1u);
  EXPECT_EQ(line->dropped_notice(1),
            "COM1: 1 character dropped, the device is gone (tty:" + link + ")");

  // Plugged in again: a new device at the same path, opened within a second, set up as before.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ::ttyname(slave);
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  std::filesystem::create_symlink(device, link);
  EXPECT_TRUE(service_until(*line, [&] { return line->modem_status() != 0; }));
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B9600}) << "the UART's format carried over";
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  line->transmit('C');
  EXPECT_EQ(read_some(master, 1), "C");
  EXPECT_EQ(line->departures_count(), 1u) << "coming back is no new departure";
  EXPECT_EQ(host_test::ordinary_open(device), std::strerror(EBUSY)) << "held exclusively again";
  line->close();
  EXPECT_EQ(line->report(), "COM1 tty:" + link +
                                ": the device went away after 1 characters were sent; it came "
                                "back; 1 sent while it was away were dropped\n");
  ::close(slave);
  ::close(master);
}

// A page whose device goes away mid-call, and comes back, keeps its turn until its call ends: the
// page behind it neither fails on the missing device nor takes the new one from the call.
TEST(TtyLineReconnect, ACallWhoseDeviceGoesAwayKeepsItsTurn) {
  sim::SimFiles files;
  const std::string link = files.path("ttyUSB").string();
  const std::string locks = files.path("locks").string();
  std::filesystem::create_directory(locks);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::filesystem::create_symlink(::ttyname(slave), link);
  ::close(slave);
  host::LineOptions options;
  options.lock_folder = locks;
  options.wait_us = 60'000'000;
  std::string error;
  auto line = host::open_line("tty:" + link, 1, options, error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(line->ready_to_send());
  line->transmit('A');
  EXPECT_EQ(read_some(master, 1), "A");
  host::TurnQueue behind;
  ASSERT_TRUE(behind.join(locks, link)) << behind.why();
  int ahead = 0;
  EXPECT_FALSE(behind.first(ahead));

  ::close(master);
  std::filesystem::remove(link);
  EXPECT_TRUE(service_until(*line, [&] { return line->departures_count() == 1; }));
  EXPECT_FALSE(behind.first(ahead)) << "gone mid-call, the call keeps its turn";
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::filesystem::create_symlink(::ttyname(slave), link);
  EXPECT_TRUE(service_until(*line, [&] { return line->modem_status() != 0; }));
  EXPECT_FALSE(behind.first(ahead)) << "back, the device is the call's again";
  line->close();
  EXPECT_TRUE(behind.first(ahead)) << "the call over, the next page's turn has come";
  ::close(slave);
  ::close(master);
}

TEST(TtyLineErrors, MissingAndNonSerialDevices) {
  host::LineOptions options;
  std::string error;
  EXPECT_EQ(host::open_line("tty:/dev/no-such-tty", 1, options, error), nullptr);
  EXPECT_EQ(error, "COM1: there is no device /dev/no-such-tty");
  // A device that is no serial device is told when the port is first used.
  auto null_line = host::open_line("tty:/dev/null", 2, options, error);
  ASSERT_NE(null_line, nullptr) << error;
  EXPECT_TRUE(null_line->ready_to_send()) << "nothing to wait for";
  host::LineRefusal why = host::LineRefusal::BUSY;
  EXPECT_TRUE(null_line->refused(error, why));
  EXPECT_EQ(error, "COM2: /dev/null is not a serial device");
  EXPECT_EQ(why, host::LineRefusal::NONE);
  null_line->transmit('x');
  EXPECT_EQ(null_line->dropped_count(), 1u);
  sim::SimFiles files;
  files.write("plain", "");
  EXPECT_EQ(host::open_line("tty:" + files.path("plain").string(), 2, options, error), nullptr);
  EXPECT_EQ(error, "COM2: " + files.path("plain").string() + " is not a serial device");
  EXPECT_EQ(host::open_line("tty:", 2, options, error), nullptr);
  EXPECT_EQ(error, "COM2: \"tty:\" is none of modem, tty:PATH, tcp:HOST:PORT, pty, none");
}

TEST(TtyLineErrors, ForbiddenDevice) {
  sim::SimFiles files;
  files.write("locked", "");
  // An ordinary user must be able to pass through the directory, so that the refusal comes from
  // the file itself.
  ASSERT_EQ(::chmod(files.directory().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(files.path("locked").c_str(), 0), 0);
  const std::string path = files.path("locked").string();
  // File modes do not hold back a privileged user, so the open is tried as an ordinary one. The
  // file is no serial device either, but permission fails first.
  const std::string error = host_test::as_unprivileged([&] {
    host::LineOptions options;
    std::string why;
    host::open_line("tty:" + path, 2, options, why);
    return why;
  });
  EXPECT_EQ(error, "COM2: no permission to open " + path +
                       " (its group, often dialout, must include you)");
}

}  // namespace
