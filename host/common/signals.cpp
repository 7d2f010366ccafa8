/*
 * Turns signals into flags the main loop collects, and gives the terminal and devices back when
 * the process dies. The answered signals set a flag and write a byte to the pipe, which wakes a
 * poll on signal_wake_fd; take_pending_signals then empties both. Fatal signals, std::terminate
 * and exit run the same clean-up, which relies on what arm_terminal_restore stored beforehand.
 */
#include "host/common/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/common/exclusive_devices.h"
#include "host/common/made_links.h"
#include "host/common/uucp_lock.h"

namespace host {

namespace {

constexpr size_t RESET_CAPACITY = 256;
// Signals whose usual effect ends the process, besides SIGHUP, SIGTERM and SIGINT (answered) and
// SIGPIPE and SIGXFSZ (ignored): the terminal is given back first. Every real-time signal ends
// it too.
constexpr int FATAL_SIGNALS[] = {SIGSEGV,   SIGABRT, SIGBUS,  SIGFPE,  SIGILL,   SIGQUIT,
                                 SIGSYS,    SIGTRAP, SIGXCPU, SIGUSR1, SIGUSR2,  SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// SIGRTMIN and SIGRTMAX are run-time values in the C library, so real-time signals are looped over
// and not listed in the table.
template <typename Each>
void for_each_fatal_signal(Each each) {
  for (int fatal : FATAL_SIGNALS) each(fatal);
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) each(real_time);
}

int wake_pipe[2] = {-1, -1};
// Unlike the pending flags, this survives take_pending_signals, so the exit path can still ask
// which signal ended the run.
volatile sig_atomic_t hang_up_seen = 0;  // the signal number
volatile sig_atomic_t hang_up_pending = 0;
volatile sig_atomic_t interrupt_pending = 0;
volatile sig_atomic_t resize_pending = 0;

// The terminal restore, read by handlers: filled in before `restore_armed` is set.
char reset_text[RESET_CAPACITY];
size_t reset_length = 0;
int restore_output_fd = -1;
int restore_input_fd = -1;
termios restore_termios{};
std::atomic<bool> restore_armed{false};
bool atexit_registered = false;

// Called from handlers, so errno is put back for the code that was interrupted. The pipe does not
// block: when it is full the byte is lost, but the pipe is readable already.
void wake() {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_hang_up(int signal_number) {
  hang_up_seen = signal_number;
  hang_up_pending = 1;
  wake();
}

void on_interrupt(int) {
  interrupt_pending = 1;
  wake();
}

void on_resize(int) {
  resize_pending = 1;
  wake();
}

// SA_NODEFER leaves the signal unblocked here, so the raise at the end takes effect at once.
void on_fault(int signal_number) {
  restore_terminal_now();
  release_all_exclusive_now();
  remove_made_links_now();
  remove_uucp_locks_now();
  // SA_RESETHAND has put the default action back: raising again takes it.
  raise(signal_number);
}

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void restore_at_exit() {
  restore_terminal_now();
  release_all_exclusive_now();
  remove_made_links_now();
  remove_uucp_locks_now();
}

// The abort raises SIGABRT, whose handler goes through the clean-up again and finds the terminal
// restore already disarmed.
[[noreturn]] void on_terminate() {
  restore_at_exit();
  std::abort();
}

}  // namespace

void install_signal_handlers() {
  // The pipe is made once and kept for later calls. If it cannot be made, both ends stay -1 and
  // signals only set their flags.
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  hang_up_seen = 0;
  hang_up_pending = 0;
  interrupt_pending = 0;
  resize_pending = 0;
  take_pending_signals();
  handle(SIGHUP, on_hang_up, SA_RESTART);
  handle(SIGTERM, on_hang_up, SA_RESTART);
  handle(SIGINT, on_interrupt, SA_RESTART);
  handle(SIGWINCH, on_resize, SA_RESTART);
  for_each_fatal_signal([](int fatal) { handle(fatal, on_fault, SA_RESETHAND | SA_NODEFER); });
  std::set_terminate(on_terminate);
  // atexit adds an entry for each call, so the registration is guarded to happen once.
  if (!atexit_registered) {
    atexit_registered = true;
    std::atexit(restore_at_exit);
  }
}

void remove_signal_handlers() {
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) signal(s, SIG_DFL);
  for_each_fatal_signal([](int fatal) { signal(fatal, SIG_DFL); });
}

int signal_wake_fd() {
  return wake_pipe[0];
}

PendingSignals take_pending_signals() {
  char drain[64];
  // The pipe is emptied before the flags are read. A signal landing in between leaves its byte
  // behind, which costs one wake-up with nothing pending; the other order could swallow the
  // wake-up of a flag not yet seen.
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
  PendingSignals pending;
  pending.hang_up = hang_up_pending;
  pending.interrupt = interrupt_pending;
  pending.resize = resize_pending;
  hang_up_pending = 0;
  interrupt_pending = 0;
  resize_pending = 0;
  return pending;
}

int hang_up_signal() {
  return hang_up_seen;
}

void arm_terminal_restore(int output_fd, std::string_view reset, int input_fd,
                          const termios& saved) {
  // Disarmed while the fields change, so a handler that interrupts the copying does not use a
  // half-written text or termios.
  restore_armed = false;
  reset_length = reset.size() < RESET_CAPACITY ? reset.size() : RESET_CAPACITY;
  std::memcpy(reset_text, reset.data(), reset_length);
  restore_output_fd = output_fd;
  restore_input_fd = input_fd;
  restore_termios = saved;
  restore_armed = true;
}

void disarm_terminal_restore() {
  restore_armed = false;
}

void restore_terminal_now() {
  // The exchange lets one caller through per arming, so a fault during exit does not write the
  // reset text twice.
  if (!restore_armed.exchange(false)) return;
  const int saved_errno = errno;
  for (size_t done = 0; done < reset_length;) {
    const ssize_t n = write(restore_output_fd, reset_text + done, reset_length - done);
    // A short write goes on from where it stopped; a failed one gives up on the text, and the
    // termios are still put back.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  tcsetattr(restore_input_fd, TCSANOW, &restore_termios);
  errno = saved_errno;
}

}  // namespace host
