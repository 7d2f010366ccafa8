// Watches one COM port's line both ways without changing what the program sees: finds each dial
// command, the "+++" after it and the modem's result lines from the dial command to a couple of
// seconds after the "+++", and tells its listener about each call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// One page as the line saw it.
struct TappedCall {
  int com_number = 0;                // 1 = COM1
  std::string route;                 // what the port's setting names, e.g. "tty:/dev/ttyUSB0"
  std::string contact;               // the contact's name, empty when not known
  std::string command;               // the dial command as sent, without its carriage return
  uint64_t dialled_us = 0;           // when its carriage return went out (machine clock)
  bool escaped = false;              // "+++" went out after it
  uint64_t escaped_us = 0;           // when the first "+" of it went out
  std::vector<std::string> replies;  // the modem's result lines, in upper case, in order
  bool characters_lost = false;      // the line said characters were lost while the call was open
  uint64_t characters_dropped = 0;   // of what was sent for it, dropped by the host (no one there)
  uint64_t characters_heard = 0;     // taken in from the line, from the dial command's first
                                     // character to the end of the replies' window
  uint64_t received_lost = 0;        // received while it was open, dropped by the host (too many)
  bool built_in_modem = false;       // it went to the built-in modem: no telephone line
  bool cut_off = false;              // the built-in modem was still dialling when it was ended
  bool line_went_away = false;       // the device or peer went away while it was open

  // How many characters the dial command has after its "AT".
  size_t command_length() const;

  // The first failure reply, or nullptr when there was none.
  const std::string* failure() const;
};

// A reply the modem sends when it did not dial the page out: BUSY, ERROR, DELAYED and the rest
// of the result codes' failures, in words or as "BUSY (7)".
bool is_failure_reply(const std::string& reply);

// What the line under a tap has counted so far; a count left empty stays 0.
struct LineCounts {
  std::function<uint64_t()> dropped;        // sent characters it dropped
  std::function<uint64_t()> received_lost;  // received characters the host had to drop
  std::function<uint64_t()> dials_cut_off;  // dials the built-in modem saw cut off
  std::function<uint64_t()> departures;     // times the device or peer went away
  std::function<uint64_t()> waiting;        // received characters the UART has not taken yet
  bool built_in_modem = false;
};

// Many modems take no longer a command line after "AT".
inline constexpr size_t MODEM_COMMAND_LIMIT = 40;

class LineTap {
 public:
  // Replies still belong to a call this long after its "+++".
  static constexpr uint64_t REPLY_WINDOW_US = 2000000;
  // Longer lines either way are no command and no result; only their start is kept.
  static constexpr size_t LINE_LIMIT = 512;

  struct Listener {
    // Asked as a dial command goes out, with the command: the name of the contact it pages.
    std::function<std::string(const std::string& command)> contact_name;
    std::function<void(const TappedCall&, const std::string& reply)> failure_reply;  // at once
    std::function<void(const TappedCall&)> call_ended;                               // once a call
  };

  LineTap(int com_number, std::string route, Listener listener, LineCounts counts = {});

  // What the program sent (as it starts to leave the UART) and what the UART took in.
  void sent(uint8_t byte, uint64_t now_us);
  void received(uint8_t byte, uint8_t errors, uint64_t now_us);
  // Lets time pass: a call whose reply window has passed ends.
  void advance(uint64_t now_us);
  // When advance() next ends a call; UINT64_MAX when none is waiting for its replies.
  uint64_t next_deadline_us() const;
  // The run is over: a call still open ends with what it has.
  void close();
  // The program is being stopped and the lines are hung up: a call whose "+++" has not gone out
  // never gets one, and what is dropped from now on is the hang-up's, not the call's.
  void stop();
  bool call_open() const { return open_; }

 private:
  void start_call(const std::string& command, uint64_t now_us);
  void end_call();
  void take_reply_line();
  uint64_t dropped_so_far() const { return counts_.dropped ? counts_.dropped() : 0; }

  int com_number_;
  std::string route_;
  Listener listener_;
  LineCounts counts_;
  uint64_t received_ = 0;  // characters taken in so far
  // That count as outgoing_ began, with what was still waiting in the line then: what came
  // before the line began, however late the UART takes it in.
  uint64_t received_before_line_ = 0;
  uint64_t received_before_call_ = 0;  // the same as the call's dial command began
  uint64_t lost_before_call_ = 0;
  uint64_t cut_off_before_call_ = 0;
  uint64_t departures_before_call_ = 0;
  std::string outgoing_;              // sent since the last carriage return or "+++"
  uint64_t dropped_before_line_ = 0;  // the dropped count as outgoing_ began
  uint64_t dropped_before_call_ = 0;
  bool stopped_ = false;
  uint64_t dropped_at_stop_ = 0;
  int plus_run_ = 0;  // "+" characters sent in a row
  uint64_t first_plus_us_ = 0;
  std::string incoming_;  // received since the last line end
  bool open_ = false;     // a call is under way
  uint64_t reply_deadline_us_ = UINT64_MAX;
  TappedCall call_;
};

}  // namespace host
