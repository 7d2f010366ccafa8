// The terminal back end on a pty: keys, mouse, signals, the idle wait and the lines it serves.
#include "host/terminal/terminal_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"
#include "platform/keyboard.h"
#include "platform/run.h"
#include "tests/host/pipe_line.h"
#include "tests/host/vterm_terminal.h"

namespace {

using host_test::PipeLine;
using host_test::VtermTerminal;

// The back end's clock in these tests: it moves only when a test moves it.
uint64_t fake_now = 1000000;
uint64_t fake_clock() {
  return fake_now;
}

// A far deadline: the waits below return because something is ready, never by reaching it.
constexpr uint64_t SOON = 10000000;

// A far deadline on the real clock, read without the back end: its now_us() looks at the
// terminal and lines itself once a millisecond has passed, and would take what the wait is for.
uint64_t soon() {
  return host::monotonic_us() + SOON;
}

class TerminalBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    host::install_signal_handlers();
    term = std::make_unique<VtermTerminal>(25, 80);
    std::string error;
    ASSERT_TRUE(screen.start(host_test::screen_setup(*term), error)) << error;
    term->pump();
  }
  void TearDown() override {
    screen.stop();
    host::remove_signal_handlers();
  }

  std::unique_ptr<host::TerminalBackend> backend(host::TerminalDevices devices = {},
                                                 host::Clock clock = host::monotonic_us) {
    return std::make_unique<host::TerminalBackend>(screen, term->slave_fd(), devices, clock);
  }

  std::unique_ptr<VtermTerminal> term;
  host::TerminalScreen screen;
};

TEST_F(TerminalBackendTest, PastedTextReachesTheProgramWithNoKeyLost) {
  // Far more keys than the BIOS queue's fifteen arrive at once; the back end keeps the rest.
  std::string typed;
  for (int i = 0; i < 120; ++i) typed += static_cast<char>('a' + i % 26);
  term->type(typed + "\x1b[A\r");
  auto b = backend();
  static std::vector<int> read_keys;
  read_keys.clear();
  pc::run_program(*b, pc::MachineConfig{}, [] {
    for (int i = 0; i < 123; ++i) read_keys.push_back(key_read());
    return 0;
  });
  ASSERT_EQ(read_keys.size(), 123u);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(read_keys[i], 'a' + i % 26) << "key " << i;
  EXPECT_EQ(read_keys[120], 0);
  EXPECT_EQ(read_keys[121], 0x48);
  EXPECT_EQ(read_keys[122], '\r');
}

TEST_F(TerminalBackendTest, LoneEscIsTakenAfterTheEscapeDelay) {
  auto b = backend({}, fake_clock);
  pc::Keystroke key;
  term->type("\x1b");
  b->idle_until(fake_now + SOON, true);
  EXPECT_FALSE(b->next_keystroke(key)) << "ESC could still begin a sequence";
  fake_now += host::TerminalBackend::ESCAPE_DELAY_US;
  b->idle_until(fake_now, true);
  ASSERT_TRUE(b->next_keystroke(key));
  EXPECT_EQ(key.scan, 0x01);
  EXPECT_EQ(key.ascii, 0x1B);

  // The rest of a sequence within the delay makes it one key.
  term->type("\x1b[1;5");
  b->idle_until(fake_now + SOON, true);
  term->type("F");
  b->idle_until(fake_now + SOON, true);
  ASSERT_TRUE(b->next_keystroke(key));
  EXPECT_EQ(key.scan, 0x75);
  EXPECT_EQ(key.shift, pc::SHIFT_CTRL);
  EXPECT_FALSE(b->next_keystroke(key));
}

TEST_F(TerminalBackendTest, CtrlCByteAndSigintAreCtrlBreak) {
  auto b = backend();
  b->raise_notice("COM1: a notice of the host");
  term->type("\x03");
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->take_break());
  EXPECT_FALSE(b->notice().showing()) << "the bottom row is the program's again, for its answer";
  EXPECT_FALSE(b->take_break()) << "taken once";
  raise(SIGINT);
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->take_break());
  EXPECT_FALSE(b->take_break()) << "the second comes when the program waits again";
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->take_break()) << "a signal is a Ctrl-Break that is not asked about: two";
  b->idle_until(fake_now, true);
  EXPECT_FALSE(b->take_break());

  // The program waiting for a key is ended through INT 23h with the Ctrl-Break code.
  term->type("\x03");
  const int code = pc::run_program(*b, pc::MachineConfig{}, [] {
    for (;;) key_read();
    return 0;
  });
  EXPECT_EQ(code, pc::BREAK_EXIT_CODE);
}

TEST_F(TerminalBackendTest, HangUpAndTerminateMakeTheProgramLeave) {
  auto b = backend();
  EXPECT_FALSE(b->hung_up());
  raise(SIGTERM);
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->hung_up());
  EXPECT_EQ(host::hang_up_signal(), SIGTERM);
  // Once hung up, every key read is Esc: a program waiting for keys leaves as if Esc was typed.
  static int first = 0;
  pc::run_program(*b, pc::MachineConfig{}, [] {
    first = key_read();
    return 0;
  });
  EXPECT_EQ(first, 27);
}

TEST_F(TerminalBackendTest, ClosedTerminalIsAHangUp) {
  auto b = backend();
  term->hang_up();
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->hung_up());
  EXPECT_TRUE(b->terminal_gone());
  EXPECT_EQ(host::hang_up_signal(), 0);
}

TEST_F(TerminalBackendTest, MouseReleasesAndResizeArriveThroughTheIdleWait) {
  auto b = backend();
  EXPECT_TRUE(b->mouse_present());
  term->type("\x1b[<0;12;4M\x1b[<0;12;4m");
  b->idle_until(soon(), true);
  pc::MouseRelease release;
  ASSERT_TRUE(b->next_mouse_release(release));
  EXPECT_EQ(release.button, pc::MOUSE_LEFT);
  EXPECT_EQ(release.row, 3);
  EXPECT_EQ(release.column, 11);
  EXPECT_FALSE(b->next_mouse_release(release));

  term->resize(24, 80);
  raise(SIGWINCH);
  b->idle_until(soon(), true);
  term->pump();
  EXPECT_TRUE(screen.too_small());
  EXPECT_NE(term->row_text(0).find("80 x 25"), std::string::npos);
}

TEST_F(TerminalBackendTest, ACharacterThePcHasNoCodeForRingsTheBell) {
  auto b = backend();
  const int bells = term->bells();
  term->type("\xe2\x82\xac");
  b->idle_until(soon(), true);
  term->pump();
  pc::Keystroke key;
  EXPECT_FALSE(b->next_keystroke(key));
  EXPECT_EQ(term->bells(), bells + 1);
  term->type("\xc3\xa9");  // é, which it has
  b->idle_until(soon(), true);
  term->pump();
  ASSERT_TRUE(b->next_keystroke(key));
  EXPECT_EQ(key.ascii, 0x82);
  EXPECT_EQ(term->bells(), bells + 1);
}

TEST_F(TerminalBackendTest, NothingTypedWhileTheScreenCannotBeShownReachesTheProgram) {
  auto b = backend();
  term->resize(20, 60);
  raise(SIGWINCH);
  b->idle_until(soon(), true);
  term->pump();
  ASSERT_TRUE(screen.too_small());
  const int bells = term->bells();
  term->type("zzz\t\x1b[<0;12;4M\x1b[<0;12;4m");  // keys, Tab and a click, sight unseen
  b->idle_until(soon(), true);
  term->pump();
  pc::Keystroke key;
  pc::MouseRelease release;
  EXPECT_FALSE(b->next_keystroke(key));
  EXPECT_FALSE(b->next_mouse_release(release));
  EXPECT_EQ(term->bells(), bells + 1) << "one bell for what came at once";
  term->type("\x03");
  b->idle_until(soon(), true);
  EXPECT_TRUE(b->take_break()) << "Ctrl-C still leaves";

  term->resize(25, 80);
  raise(SIGWINCH);
  b->idle_until(soon(), true);
  term->type("a");
  b->idle_until(soon(), true);
  ASSERT_TRUE(b->next_keystroke(key));
  EXPECT_EQ(key.ascii, 'a');
}

TEST_F(TerminalBackendTest, IdleWaitServesTheLinesOnInputAndOnTheirTimers) {
  PipeLine com1;
  PipeLine com2;
  host::TerminalDevices devices;
  devices.lines[0] = &com1;
  devices.lines[1] = &com2;
  auto b = backend(devices, fake_clock);
  EXPECT_EQ(b->serial_line(0), &com1);
  EXPECT_EQ(b->serial_line(2), nullptr);

  com2.arrive('R');
  b->idle_until(fake_now + SOON, false);
  EXPECT_EQ(com2.received, "R");
  ASSERT_FALSE(com1.services.empty()) << "every line is served when the wait ends";

  // A line's timer that has come ends the wait at once, without waiting for the deadline.
  com1.services.clear();
  com1.timer = fake_now;
  b->idle_until(fake_now + SOON, false);
  ASSERT_EQ(com1.services.size(), 1u);
  EXPECT_EQ(com1.services[0], fake_now);
}

TEST_F(TerminalBackendTest, EveryStopRequestHangsUpTheLinesAtOnce) {
  const struct {
    const char* what;
    std::function<void()> stop;
  } stops[] = {
      {"SIGTERM", [] { raise(SIGTERM); }},
      {"SIGHUP", [] { raise(SIGHUP); }},
      {"SIGINT", [] { raise(SIGINT); }},
      {"Ctrl-C typed", [&] { term->type("\x03"); }},
      {"the terminal closed", [&] { term->hang_up(); }},  // last: the terminal stays closed
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    PipeLine com1;
    PipeLine com3;
    host::TerminalDevices devices;
    devices.lines[0] = &com1;
    devices.lines[2] = &com3;
    auto b = backend(devices);
    b->idle_until(b->now_us(), true);
    EXPECT_EQ(com1.hang_ups, 0);
    stop.stop();
    b->idle_until(soon(), true);
    EXPECT_EQ(com1.hang_ups, 1);
    EXPECT_EQ(com3.hang_ups, 1);
  }
}

// The back end sees the machine's video memory only through a frame it cannot write.
static_assert(std::is_same_v<decltype(pc::Frame::cells), const uint8_t*>);

TEST_F(TerminalBackendTest, DroppedCharactersAreToldAtOnceOverTheBottomRowUntilTheNextKey) {
  PipeLine com1;
  host::TerminalDevices devices;
  devices.lines[0] = &com1;
  auto b = backend(devices);
  std::array<uint8_t, 4000> cells{};
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = static_cast<uint8_t>('a' + i / 160);  // each row its own letter
    cells[i + 1] = 0x1F;
  }
  pc::Frame frame;
  frame.cells = cells.data();
  b->present(frame);
  b->idle_until(b->now_us(), true);
  term->pump();
  const std::string bottom = term->row_text(24);
  EXPECT_EQ(bottom, std::string(80, 'y'));
  const int bells = term->bells();

  com1.dropped = 3;
  com1.arrive('x');  // the line is served, and its count looked at
  b->idle_until(soon(), false);
  term->pump();
  EXPECT_EQ(term->row_text(24).substr(0, 45), " COM1 pipe: 3 characters dropped, no one is t");
  EXPECT_EQ(term->bells(), bells + 1);
  EXPECT_EQ(term->row_text(23), std::string(80, 'x')) << "the rest of the screen is untouched";

  // More dropped while it shows: the count grows, without another bell; a frame drawn then
  // keeps the notice over its bottom row.
  com1.dropped = 5;
  com1.arrive('x');
  b->idle_until(soon(), false);
  cells[24 * 160] = 'Y';
  b->present(frame);
  term->pump();
  EXPECT_EQ(term->row_text(24).substr(0, 33), " COM1 pipe: 5 characters dropped,");
  EXPECT_EQ(term->bells(), bells + 1);
  // The line's state changing afterwards changes nothing of what was so when they were dropped.
  com1.why = "the device takes them too slowly";
  com1.arrive('x');
  b->idle_until(soon(), false);
  EXPECT_EQ(b->notice().text(), "COM1 pipe: 5 characters dropped, no one is there");
  EXPECT_EQ(term->bells(), bells + 1);
  com1.why = "no one is there";

  // The next key takes it away and still reaches the program.
  term->type("k");
  b->idle_until(soon(), true);
  term->pump();
  EXPECT_EQ(term->row_text(24), "Y" + std::string(79, 'y'));
  pc::Keystroke key;
  ASSERT_TRUE(b->next_keystroke(key));
  EXPECT_EQ(key.ascii, 'k');

  // A later loss is a new notice, counted from the key.
  com1.dropped = 7;
  com1.arrive('x');
  b->idle_until(soon(), false);
  term->pump();
  EXPECT_EQ(term->row_text(24).substr(0, 33), " COM1 pipe: 2 characters dropped,");
  EXPECT_EQ(term->bells(), bells + 2);
  EXPECT_EQ(b->notice().text(), "COM1 pipe: 2 characters dropped, no one is there");
}

TEST_F(TerminalBackendTest, PrinterAndConsoleGoWhereTheyAreSent) {
  std::string printed;
  int flushes = 0;
  host::TerminalDevices devices;
  devices.printer_write = [&](std::span<const uint8_t> bytes) {
    printed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  devices.printer_flush = [&] {
    ++flushes;
    return std::string();
  };
  auto b = backend(devices);
  const uint8_t line[] = {'A', '|', '\f'};
  b->printer_write(line);
  b->printer_flush();
  const std::string message = "unrecognizable RS232 address - 3e8\n";
  b->console_text(message);
  EXPECT_EQ(printed, "A|\f");
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(b->console(), "unrecognizable RS232 address - 3e8\n");
}

// Ctrl-Z gives the terminal back while the program is stopped (cooked mode, no mouse) and takes
// it again as it was, the screen drawn anew over whatever the shell wrote meanwhile.
TEST_F(TerminalBackendTest, CtrlZGivesTheTerminalBackAndRedrawsItWhenTheProgramGoesOn) {
  host::TerminalDevices devices;
  int stops = 0;
  bool cooked_while_stopped = false;
  int mouse_while_stopped = -1;
  devices.stop_process = [&] {
    ++stops;
    term->pump();
    termios settings{};
    tcgetattr(term->slave_fd(), &settings);
    cooked_while_stopped = (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
    mouse_while_stopped = term->mouse_mode();
    const std::string shell = "\033[H\033[2J[1]+  Stopped  pagedial\r\n$ fg\r\n";
    EXPECT_EQ(::write(term->slave_fd(), shell.data(), shell.size()),
              static_cast<ssize_t>(shell.size()));
    term->pump();
    return true;
  };
  bool calling = false;
  devices.in_call = [&] { return calling; };
  auto b = backend(devices);
  b->raise_notice("the screen as it stood");
  term->pump();
  const int mouse = term->mouse_mode();
  const int bells = term->bells();
  term->type("\x1a");
  b->idle_until(soon(), true);
  term->pump();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(cooked_while_stopped);
  EXPECT_EQ(mouse_while_stopped, 0);
  pc::Keystroke key;
  EXPECT_FALSE(b->next_keystroke(key)) << "Ctrl-Z is no key of the PC";
  EXPECT_EQ(term->row_text(24).substr(0, 23), " the screen as it stood");
  EXPECT_EQ(term->row_text(0).find("Stopped"), std::string::npos) << term->row_text(0);
  EXPECT_EQ(term->mouse_mode(), mouse);
  termios settings{};
  tcgetattr(term->slave_fd(), &settings);
  EXPECT_FALSE(settings.c_lflag & ICANON) << "raw again";
  EXPECT_EQ(term->bells(), bells);

  calling = true;  // during a paging call: refused with the bell
  term->type("\x1a");
  b->idle_until(soon(), true);
  term->pump();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(term->bells(), bells + 1);
}

TEST(JobControl, AProgramStartedWithSuspendIgnoredIsNotStopped) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGTSTP, &ignore, &before), 0);
  EXPECT_FALSE(host::stop_for_job_control());
  sigaction(SIGTSTP, &before, nullptr);
}

TEST_F(TerminalBackendTest, APrintJobThatFailedIsToldAtOnce) {
  host::TerminalDevices devices;
  std::string failure;
  devices.printer_write = [](std::span<const uint8_t>) {};
  devices.printer_flush = [&] { return failure; };
  auto b = backend(devices);
  const int bells = term->bells();
  b->printer_flush();
  EXPECT_FALSE(b->notice().showing()) << "a job that went well says nothing";
  failure = "printer: the command \"lp\" failed (exit status 1)";
  b->printer_flush();
  term->pump();
  EXPECT_EQ(b->notice().text(), failure);
  EXPECT_EQ(term->row_text(24).substr(0, 30), " printer: the command \"lp\" fai");
  EXPECT_EQ(term->bells(), bells + 1);
}

// A child takes the terminal and dies; the parent reads what it left on the pty.
TEST(TerminalRestore, FaultsAndExitGiveTheTerminalBack) {
  struct Ending {
    const char* what;
    int signal;              // what ends the child; 0: exit without stopping the screen
    bool terminate = false;  // std::terminate, which ends with SIGABRT
  };
  const Ending endings[] = {
      {"abort", SIGABRT},
      {"segmentation fault", SIGSEGV},
      {"bus error", SIGBUS},
      {"arithmetic fault", SIGFPE},
      {"illegal instruction", SIGILL},
      {"quit", SIGQUIT},
      {"bad system call", SIGSYS},
      {"trap", SIGTRAP},
      {"CPU time limit", SIGXCPU},
      {"user signal", SIGUSR1},
      {"second user signal", SIGUSR2},
      {"alarm", SIGALRM},
      {"virtual timer", SIGVTALRM},
      {"profiling timer", SIGPROF},
      {"input possible", SIGIO},
      {"power failure", SIGPWR},
      {"stack fault", SIGSTKFLT},
      {"first real-time signal", SIGRTMIN},
      {"last real-time signal", SIGRTMAX},
      {"std::terminate", SIGABRT, true},
      {"exit", 0},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    VtermTerminal term(25, 80);
    termios before{};
    tcgetattr(term.slave_fd(), &before);
    fflush(nullptr);
    term.stop_draining();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::setlocale(LC_ALL, "C.UTF-8");
      host::install_signal_handlers();
      static host::TerminalScreen screen;  // never destroyed: only the handlers restore
      std::string error;
      if (!screen.start(host_test::screen_setup(term), error)) _exit(99);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (ending.terminate) std::terminate();
      if (ending.signal) raise(ending.signal);
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (ending.signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), ending.signal) << "the signal's usual effect follows";
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string written = term.pump();
    EXPECT_NE(written.find("\x1b[?1006l\x1b[?1000l"), std::string::npos) << "mouse off";
    EXPECT_NE(written.find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
    termios after{};
    tcgetattr(term.slave_fd(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

}  // namespace
