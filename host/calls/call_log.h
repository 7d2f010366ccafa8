// The call log: one line per page seen on any COM port's line, appended in one write so that
// pagedials sharing a log never interleave a line. A line that cannot be written is counted and
// reported after the run; it never stops a page.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "host/calls/line_tap.h"

namespace host {

inline constexpr const char* DEFAULT_CALL_LOG = "calls.log";  // in the current directory
inline constexpr const char* NO_CALL_LOG = "none";

// A call as the log and `pagedial page` tell it, after the time stamp:
//   COM1 tty:/dev/ttyUSB0 "JOHN" "ATDT555,,,123            #" +++ after 9.9 s: NO CARRIER
// The name is quoted as `pagedial list` shows it (its letters in a UTF-8 locale, `utf8`), the
// command with its control bytes escaped; a name not known is -, a call without "+++" says
// "no +++", one without replies "no reply"; what went wrong besides (characters dropped either
// way, a dial the built-in modem saw cut off, an overlong command) and a call that went to the
// built-in modem follow, each after a "; ".
std::string describe_call(const TappedCall& call, bool utf8 = false);

class CallLog {
 public:
  // `path` NO_CALL_LOG keeps no log. `wall_start` is the calendar time at machine clock
  // `start_us`; lines are stamped with the local time of the dial command. Names are written in
  // UTF-8 when `utf8`.
  CallLog(std::string path, std::time_t wall_start, uint64_t start_us, bool utf8 = false);

  // What every line of this run says last, after a "; " (a page called again says so).
  void set_note(std::string note) { note_ = std::move(note); }

  void record(const TappedCall& call);
  // What could not be written, naming the log; empty when every line was.
  std::string report() const;

 private:
  std::string path_;
  std::time_t wall_start_;
  uint64_t start_us_;
  bool utf8_;
  std::string note_;
  uint32_t unwritten_ = 0;
  std::string error_;  // why the first line that failed could not be written
};

}  // namespace host
