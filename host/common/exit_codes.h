// The process's exit codes, one table for all of them: the program's own (0, 10), the modelled
// PC's Ctrl-Break code (130) and the host's. --help, the README and the manual page list them
// in this order.
#pragma once

#include "app/main_sequence.h"
#include "platform/run.h"

namespace host {

inline constexpr int EXIT_NO_CONTACT = 1;  // page: no such contact; no phone list; list unwritten
inline constexpr int EXIT_BAD_SETTINGS = 2;
inline constexpr int EXIT_NO_TERMINAL = 3;
inline constexpr int EXIT_HOST_FAILURE = 4;  // the terminal could not be driven, or a fault
inline constexpr int EXIT_PAGE_FAILED = 5;   // page: a failure reply, or characters lost
inline constexpr int EXIT_NO_REPLY = 6;      // page: no result code came back (silence, or an echo)
inline constexpr int EXIT_NO_TELEPHONE = 7;  // page: the built-in modem took it; no call was made
inline constexpr int EXIT_TRY_AGAIN = 75;    // page: the device stayed busy (EX_TEMPFAIL)
inline constexpr int EXIT_HANG_UP = 129;     // SIGHUP: the terminal went away; the file was saved
inline constexpr int EXIT_TERMINATED = 143;  // SIGTERM; the file was saved

struct ExitCode {
  int code;
  const char* meaning;  // for --help; a second line starts with seven blanks
};

inline constexpr ExitCode EXIT_CODES[] = {
    {EXIT_OK,
     "done; page: the dial command and +++ went out, the modem answered, and no failure\n"
     "       reply came"},
    {EXIT_NO_CONTACT,
     "page: no such contact (or it has no number); page, list: no PHONE.DAT; list: the\n"
     "       list could not be written whole to standard output"},
    {EXIT_BAD_SETTINGS,
     "a bad setting, a device that cannot be opened, PHONE.DAT open in another\n"
     "       pagedial's editor; page: no modem.dat (start pagedial once to choose the port)"},
    {EXIT_NO_TERMINAL, "standard input or output is not a terminal"},
    {EXIT_HOST_FAILURE, "the terminal could not be driven"},
    {EXIT_PAGE_FAILED,
     "page: the modem answered a failure (BUSY, NO DIALTONE, NO ANSWER, ERROR, DELAYED,\n"
     "       BLACKLISTED, ..., in words or as numbers), the call was cut off before its\n"
     "       +++ or its last digit, characters were lost or dropped on the line, or the\n"
     "       modem's device went away during the call"},
    {EXIT_NO_REPLY,
     "page: no result code came back from the modem (is it on, and on that port?); see\n"
     "       --modem-replies"},
    {EXIT_NO_TELEPHONE, "page: the port's modem is the built-in one: no telephone call was made"},
    {EXIT_UNRECOGNISED_UART, "the modem's UART was not recognised"},
    {EXIT_TRY_AGAIN,
     "page: the modem's device was still in use by another program, or a network serial\n"
     "       server still refused the connection or had another client, when --wait ended;\n"
     "       try again later"},
    {EXIT_HANG_UP, "the terminal hung up (SIGHUP); the phone list was saved"},
    {pc::BREAK_EXIT_CODE, "ended by Ctrl-Break (Ctrl-C)"},
    {EXIT_TERMINATED, "terminated (SIGTERM); the phone list was saved"},
};

}  // namespace host
