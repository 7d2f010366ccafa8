// The built-in modem as a COM port's line: the program's page as it sends it, and the call log.
#include "host/lines/modem_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "host/calls/call_log.h"
#include "host/calls/call_watch.h"
#include "host/calls/tapped_backend.h"
#include "host/commands/page_command.h"
#include "host/common/exit_codes.h"
#include "platform/run.h"
#include "tests/host/child_check.h"
#include "tests/host/modem_fixture.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

using modem_test::CHAR_US;
using modem_test::SECOND;
using modem_test::TICK_US;

class ModemLineTest : public ::testing::Test {
 protected:
  ModemLineTest() { modem_test::use_utc(); }

  std::unique_ptr<host::ModemLine> open(const std::string& log_path) {
    std::string error;
    const int fd = host::open_modem_log(log_path, error);
    EXPECT_GE(fd, 0) << error;
    return on_log(fd, log_path);
  }
  std::unique_ptr<host::ModemLine> on_log(int fd, const std::string& log_path) {
    return std::make_unique<host::ModemLine>(
        2, fd, log_path, [this] { return now; }, modem_test::WALL);
  }
  void transmit(host::ModemLine& line, const std::string& text) {
    for (const char c : text) {
      line.transmit(static_cast<uint8_t>(c));
      now += CHAR_US;
    }
  }
  // Lets time pass as the host back end would: waking the line at each of its timers.
  void idle(host::ModemLine& line, uint64_t us) {
    const uint64_t until = now + us;
    while (line.next_timer_us() <= until) {
      now = std::max(now, line.next_timer_us());
      line.service(now);
    }
    now = until;
    line.service(now);
  }
  std::string received(host::ModemLine& line) {
    std::string text;
    uint8_t byte = 0;
    uint8_t errors = 0;
    while (line.receive(byte, errors)) {
      EXPECT_EQ(errors, 0);
      text += static_cast<char>(byte);
    }
    return text;
  }

  uint64_t now = 0;
  sim::SimFiles files;
};

TEST_F(ModemLineTest, ThePagersCallAsTheProgramSendsIt) {
  files.write("modem.log", "an earlier call\n");
  auto line = open(files.path("modem.log").string());
  // The UART at power-on, then INT 14h: set-up at 1200 8N1, one CR, one receive.
  line->set_format({9600, 8, 'N', 1});
  line->set_control(false, false);
  line->set_format({1200, 8, 'N', 1});
  line->set_control(true, true);
  transmit(*line, "\r");
  line->set_control(true, false);
  idle(*line, 18 * TICK_US);
  // The page: the dial command and CR, the waits of 5 "Wait Secs.", then "+++".
  transmit(*line, "ATDT555,,,123            #\r");
  idle(*line, 180 * TICK_US);
  transmit(*line, "+++");
  idle(*line, 2 * SECOND);
  EXPECT_EQ(received(*line), "\rATDT555,,,123            #\r\r\nOK\r\n");
  EXPECT_FALSE(line->modem().off_hook());
  line->close();
  EXPECT_EQ(files.read("modem.log"),
            "an earlier call\n"
            "2024-05-01 08:00:01 COM2 1200 8N1: dialled 555, pause 2 s, pause 2 s, pause 2 s, "
            "sent 123#; ended by \"+++\" after 10.9 s: OK\n");
  EXPECT_EQ(line->report(), "");
}

TEST_F(ModemLineTest, ClosingDuringACallLogsIt) {
  auto line = open(files.path("modem.log").string());
  line->set_control(true, true);
  const uint64_t cr_at = now + 7 * CHAR_US;
  transmit(*line, "ATDT5,5\r");
  idle(*line, 3 * SECOND);
  EXPECT_EQ(line->next_timer_us(), cr_at + 2000000 + 190000 + 2000000 + 190000 + 50000000)
      << "nothing shows before the wait for carrier ends: after the dial tone wait, a tone, the "
         "pause, a tone and S7";
  line->service(now + SECOND);  // a host clock read a moment ahead of the next call's
  line->close();
  EXPECT_EQ(files.read("modem.log"),
            "2024-05-01 08:00:00 COM2 1200 8N1: dialled 5; line closed after 4.0 s\n");
}

TEST_F(ModemLineTest, AHangUpDropsDtrAtOnceAndKeepsItDown) {
  auto line = open(files.path("modem.log").string());
  line->set_control(true, true);
  transmit(*line, "ATDT5,5\r");
  idle(*line, 3 * SECOND);
  line->hang_up();
  EXPECT_FALSE(line->modem().off_hook()) << "the call ends at once";
  line->set_control(true, true);  // what the program's MCR still says
  EXPECT_FALSE(line->modem().dtr());
  line->close();
  EXPECT_EQ(files.read("modem.log"),
            "2024-05-01 08:00:00 COM2 1200 8N1: dialled 5; DTR dropped after 3.0 s\n");
}

TEST_F(ModemLineTest, ReportTellsWhatWasLost) {
  // A log the disk has no room for (no log opens as a device: this one is handed over).
  auto line = on_log(::open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
  transmit(*line, "AT\r");  // DTR is still off
  EXPECT_EQ(line->dropped_count(), 3u);
  EXPECT_EQ(line->dropped_notice(3), "COM2: 3 characters dropped, DTR is off (modem)");
  line->set_control(true, true);
  transmit(*line, "ATD\r");
  idle(*line, 60 * SECOND);
  line->close();
  EXPECT_EQ(line->report(),
            "COM2 modem: 3 characters sent while DTR was off were dropped\n"
            "COM2 modem: 1 call(s) could not be written to /dev/full (No space left on device)\n");
}

// A log given as a path is opened as the first call is written: a modem that makes no call never
// opens it, and one that cannot be opened loses its calls, told after the run, not the page.
TEST_F(ModemLineTest, TheLogIsOpenedOnlyForACallAndAFailedOneStopsNothing) {
  const auto call = [this](const std::string& log_path, bool dial) {
    host::ModemLine line(
        2, -1, log_path, [this] { return now; }, modem_test::WALL);
    line.set_control(true, true);
    transmit(line, dial ? "ATDT5\r" : "ATZ\r");
    idle(line, 60 * SECOND);
    line.close();
    return line.report();
  };
  const std::string unused = files.path("unused.log").string();
  EXPECT_EQ(call(unused, false), "");
  EXPECT_FALSE(files.exists("unused.log"));
  const std::string used = files.path("used.log").string();
  EXPECT_EQ(call(used, true), "");
  EXPECT_NE(files.read("used.log").find("dialled 5"), std::string::npos);
  const std::string nowhere = files.path("no-such-folder/modem.log").string();
  EXPECT_EQ(call(nowhere, false), "");
  EXPECT_EQ(call(nowhere, true), "COM2 modem: 1 call(s) could not be written to " + nowhere +
                                     " (No such file or directory)\n");
}

// A FIFO named as the log is refused at once: start-up never waits for a reader.
TEST_F(ModemLineTest, AFifoNobodyReadsIsRefusedAsTheLogWithoutWaiting) {
  const std::string path = files.path("modem.log").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(host_test::within_seconds(5,
                                      [&] {
                                        std::string error;
                                        const int fd = host::open_modem_log(path, error);
                                        return fd < 0 ? error : "opened";
                                      }),
            "cannot open the modem log " + path + ": " + path + " is not a regular file");
}

// The simulated PC with the built-in modem on COM2, on the machine's own clock.
class ModemPc : public sim::SimPc {
 public:
  ModemPc() {
    std::string error;
    const int fd = host::open_modem_log(files.path("modem.log").string(), error);
    line = std::make_unique<host::ModemLine>(
        2, fd, "modem.log", [this] { return now(); }, modem_test::WALL);
  }
  pc::SerialLine* serial_line(int com_index) override {
    return com_index == 1 ? line.get() : SimPc::serial_line(com_index);
  }
  std::unique_ptr<host::ModemLine> line;
};

TEST(ModemLineProgram, TheProgramPagesThroughTheBuiltInModem) {
  const std::string dialled = "dialled 555, pause 2 s, pause 2 s, pause 2 s, sent 123#; ";
  const struct {
    const char* what;
    std::string wait;
    uint64_t linger_us;  // how long the line stays up after the program leaves
    std::string story;
  } cases[] = {
      {"the +++ settles", "5", 2 * SECOND, dialled + "ended by \"+++\" after 10.9 s: OK"},
      // 36 ticks are less than the 2 s before dialing: the escape aborts the call.
      {"too short a wait", "1", 2 * SECOND,
       "nothing dialled; aborted by \"+\" while dialling after 1.9 s: NO CARRIER"},
      {"the program ends within the guard time", "5", 0,
       dialled + "line closed just after \"+++\" after 9.9 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modem_test::use_utc();
    ModemPc pc;
    pc.files.write("PHONE.DAT", sim::phone_record("JOHN", "555", c.wait, "123"));
    pc.type(sim::F9, sim::ENTER, sim::ESC);
    EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
    if (c.linger_us > 0) pc.line->service(pc.now() + c.linger_us);
    pc.line->close();
    const std::string log = pc.files.read("modem.log");
    // The stamp is the calendar time of the dial command, a second or so after power-on.
    ASSERT_GT(log.size(), 19u);
    EXPECT_EQ(log.substr(0, 17), "2024-05-01 08:00:");
    EXPECT_EQ(log.substr(19), " COM2 1200 8N1: " + c.story + "\n");
  }
}

// A page through the built-in modem: it says on its output line and in the call log that no
// telephone call was made (exit 7); one whose "+++" the modem saw while still dialling is cut off
// before its last digit (exit 5).
TEST(ModemLineProgram, APageOnTheBuiltInModemSaysNoTelephoneCallWasMade) {
  const struct {
    const char* what;
    const char* wait;
    int exit_code;
    const char* result;  // how the line printed ends
    const char* error;   // part of the message
  } cases[] = {
      {"the whole page dialled", "5", host::EXIT_NO_TELEPHONE,
       "; the built-in modem: no telephone call was made",
       "COM2 is the built-in modem, which has no telephone line: no telephone call was made"},
      {"a wait too short for the dialling", "1", host::EXIT_PAGE_FAILED,
       "; the built-in modem was cut off while dialling, before the last digit; the built-in "
       "modem: no telephone call was made",
       "COM2: the built-in modem was still dialling when the +++ came"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modem_test::use_utc();
    ModemPc pc;
    pc.files.write("modem.dat", "2\r\n");
    pc.files.write("PHONE.DAT", sim::phone_record("JOHN", "555", c.wait, "123"));
    host::PageRequest request;
    request.contact = "JOHN";
    request.routes = {"none", "modem", "none", "none"};
    host::CallLog log(pc.files.path("calls.log").string(), modem_test::WALL, 0);
    const host::PageOutcome outcome = host::page_from_script(pc, pc.config, request, log);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    const std::string result = c.result;
    ASSERT_GE(outcome.result.size(), result.size());
    EXPECT_EQ(outcome.result.substr(outcome.result.size() - result.size()), result)
        << outcome.result;
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    EXPECT_NE(pc.files.read("calls.log").find(result), std::string::npos);
  }
}

// F9 in the editor on the built-in modem: the notice says what page says, that no telephone call
// was made, or that the dial was cut off before its last digit, short enough for the bottom row.
TEST(ModemLineProgram, F9OnTheBuiltInModemIsNoticedAsNoTelephoneCall) {
  const struct {
    const char* wait;
    const char* notice;
  } cases[] = {
      {"5", "COM2 is the built-in modem, with no telephone line: no telephone call was made"},
      {"1", "COM2: the +++ cut the built-in modem's dialling short: give more Wait Secs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    modem_test::use_utc();
    ModemPc pc;
    pc.files.write("PHONE.DAT", sim::phone_record("JOHN", "555", c.wait, "123"));
    pc.type(sim::F9, sim::ENTER, sim::ESC);
    std::vector<std::string> notices;
    host::CallLog log(pc.files.path("calls.log").string(), modem_test::WALL, 0);
    host::TappedBackend tapped(
        pc, {"none", "modem", "none", "none"},
        host::call_listener(log, [&](const std::string& text) { notices.push_back(text); }));
    pc.files.write("modem.dat", "2\r\n");
    EXPECT_EQ(pc::run_program(tapped, pc.config, pagedial_main), EXIT_OK);
    tapped.close_taps();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], c.notice);
    EXPECT_LE(notices[0].size(), 79u) << "the bottom row shows 79 columns of it";
  }
}

}  // namespace
