// One client's SNPP (RFC 1861) conversation with the gateway, as a pure state machine: bytes in,
// reply bytes and page requests out. It knows nothing of sockets, clocks or the spool; the server
// feeds it what a client sent, hands each transaction it asks to send to the queue, and tells it
// how the pages went, which it answers and then goes on reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// A HOLDuntil time as the client gave it: YYMMDDHHMMSS and an optional difference from GMT.
struct HoldTime {
  int year = 0;  // full year, 1970-2069
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool gmt_offset_given = false;  // without it the time is the gateway's local time
  int gmt_offset_minutes = 0;     // east of GMT positive
};

// Seconds since the epoch of a time given with its GMT offset.
int64_t hold_time_utc(const HoldTime& hold);

// What one SEND asks for: each pager paged in turn with the same digits.
struct SnppTransaction {
  std::vector<std::string> contacts;  // as the client named them, each found in the list
  std::vector<uint64_t> ids;          // the request id each PAGEr's reply gave, 0 for none
  bool digits_given = false;          // MESSage or DATA gave digits; else each contact's own
  std::string digits;
  bool held = false;  // HOLDuntil: call no earlier than `hold`
  HoldTime hold;
  std::string login;      // LOGIn, for the log
  std::string caller_id;  // CALLerid, for the log
  std::string subject;    // SUBJect, for the log
};

struct SnppLimits {
  size_t line_bytes = 512;       // a command line, without its line end
  size_t pagers = 16;            // PAGEr commands in one transaction
  size_t data_bytes = 4096;      // the text of one DATA block
  size_t digits = 15;            // characters a page's digits may have
  unsigned errors_allowed = 10;  // failed commands in a row before the connection is closed
  size_t output_bytes = 4096;    // replies not yet taken before no more lines are taken
};

class SnppSession {
 public:
  // Whether `name` is a contact of the phone list, compared as `pagedial page` compares names.
  using ContactCheck = std::function<bool(const std::string& name)>;
  // A new request id for a pager accepted, which its reply gives (as "jobid: N", where clients
  // look for one) and its page keeps when sent.
  using IdIssuer = std::function<uint64_t()>;

  SnppSession(ContactCheck is_contact, SnppLimits limits = {}, IdIssuer issue_id = {});

  // The greeting, first thing on a connection.
  void greet();
  // Bytes the client sent. Commands after a SEND wait until finish_send().
  void receive(const char* bytes, size_t size);
  // Whether the server should read more from the client: not while a SEND waits, so that a client
  // that keeps sending meets the socket's own back-pressure rather than a growing buffer.
  // Nor while lines sent ahead wait for the replies before them to be taken: a client that sends
  // many commands in one go and never reads what they answer holds only what the socket holds.
  bool wants_input() const { return !waiting_ && !closing_ && !input_ended_ && !lines_held(); }
  // Takes the lines held back for their replies, once the replies before them are taken; whether
  // it took one.
  bool resume();
  // How many lines the client has sent: what it has said, not a byte at a time of a line.
  uint64_t lines_taken() const { return lines_taken_; }
  // The client has closed its side: whatever is pending will not be read.
  void end_of_input();

  // A SEND was complete and waits for its pages: take it, then call finish_send().
  bool has_transaction() const { return waiting_ && !taken_; }
  SnppTransaction take_transaction();
  // How the pages of the taken transaction went: the whole reply line's code and text.
  void finish_send(int code, const std::string& text);

  // Replies to write, in order; empty once taken.
  std::string take_output();
  // The conversation is over (QUIT, or a 421): close once the output is written.
  bool closing() const { return closing_; }
  // The server ends the conversation itself, e.g. an idle client or a gateway stopping.
  void close_with(const std::string& reply_421_text);

 private:
  void take_lines();
  bool lines_held() const;
  // Once the client has closed its side and every line it sent is answered, the session ends.
  void end_if_done();
  void take_line(const std::string& line);
  void line_too_long();
  void command(const std::string& line);
  void data_line(const std::string& line);
  void reply(int code, const std::string& text);
  void failed(int code, const std::string& text);
  void reset_transaction();

  void pager(const std::string& argument);
  void message(const std::string& text);
  void send();
  void help();
  void level(const std::string& argument);
  void alert(const std::string& argument);
  void hold(const std::string& argument);

  ContactCheck is_contact_;
  IdIssuer issue_id_;
  SnppLimits limits_;
  std::string input_;        // received, not yet taken as lines
  bool discarding_ = false;  // in a line past the limit, until its end
  bool in_data_ = false;     // between DATA's 354 and the lone "."
  std::string data_;         // DATA's text so far
  bool data_too_long_ = false;
  bool waiting_ = false;  // a SEND waits for finish_send()
  bool taken_ = false;
  bool closing_ = false;
  bool input_ended_ = false;
  unsigned errors_ = 0;  // failed commands in a row
  uint64_t lines_taken_ = 0;
  bool message_given_ = false;
  SnppTransaction transaction_;
  std::string login_;  // a login lasts for the connection
  std::string output_;
};

}  // namespace host
