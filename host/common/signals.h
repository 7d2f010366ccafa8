// The signals the terminal back end answers: hang-up and terminate (leave as Esc would), interrupt
// (Ctrl-Break), window size changes, and every signal whose usual effect ends the process (faults,
// SIGQUIT, a file size or CPU limit, a timer, the user and real-time signals) and std::terminate,
// after which the terminal must still be given back. Handlers only set flags and write to a
// self-pipe that the idle wait polls; the fatal ones, std::terminate and atexit write a precomputed
// reset string and the saved termios, free the serial devices held exclusively and remove the pty
// links and UUCP lock files made, before the usual effect.
#pragma once

#include <termios.h>

#include <string_view>

namespace host {

struct PendingSignals {
  bool hang_up = false;    // SIGHUP or SIGTERM
  bool interrupt = false;  // SIGINT
  bool resize = false;     // SIGWINCH
};

// Installs the handlers and the self-pipe (once per process; later calls only reset the flags).
void install_signal_handlers();
// Puts the default handlers back. The program never needs to; the tests do, between cases that
// each install them.
void remove_signal_handlers();
// The read end of the self-pipe: readable when a signal has come.
int signal_wake_fd();
// Drains the self-pipe and returns the signals that came since the last call.
PendingSignals take_pending_signals();
// SIGHUP or SIGTERM if one came during this run, else 0.
int hang_up_signal();

// What a fault or exit writes to give the terminal back: `reset` (at most 256 bytes) to
// `output_fd`, then `saved` to `input_fd`. Armed while the screen is up.
void arm_terminal_restore(int output_fd, std::string_view reset, int input_fd,
                          const termios& saved);
void disarm_terminal_restore();
// Writes the reset string and the saved termios now, if armed (async-signal-safe).
void restore_terminal_now();

}  // namespace host
