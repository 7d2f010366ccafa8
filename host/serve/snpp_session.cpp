/*
 * Turns a client's bytes into SNPP commands and replies, with no socket of its own: receive() adds
 * to input_, take_lines() cuts lines from it, and command() or data_line() acts on each, building
 * transaction_ and adding replies to output_ for take_output(). SEND gets no reply at once: it
 * sets waiting_, which stops the taking of lines until finish_send() brings the answer, while
 * take_transaction() hands out what to page. Lines also stay in input_ while output_ is full, so
 * resume() has to be called once it has been emptied. After closing_ is set no further line is
 * taken.
 */
#include "host/serve/snpp_session.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace host {

namespace {

constexpr const char* HELP_LINES[] = {
    "pagedial SNPP gateway: numeric pages to the contacts of its phone list",
    "PAGEr <name> [PIN]       a contact of the list (several before one SEND page each)",
    "MESSage <digits>         the digits to send instead of the contact's own",
    "DATA                     the digits on the lines that follow, ended by a lone \".\"",
    "SEND                     page; the reply comes when the calls have ended",
    "RESEt                    forget the pagers and digits given",
    "HOLDuntil YYMMDDHHMMSS [+/-GMT difference]   call no earlier than then",
    "LOGIn, LEVEl, ALERt, CALLerid, SUBJect   accepted; a numeric page has no use for them",
    "QUIT                     end the session",
};

std::string upper_word(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  size_t end = text.size();
  while (end > start && blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// False for empty text too, so callers need no test of their own before std::stoi.
bool all_digits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits go into the modem's dial command after the contact's number: from the network only
// what a numeric pager shows and what a modem passes over, never a letter or a dial modifier
// (W, !, ;, @, ...) that would wait for a new dial tone, flash the hook or dial on.
bool numeric_page_character(char c) {
  return (c >= '0' && c <= '9') || std::string_view("*#,.-() ").find(c) != std::string_view::npos;
}

// The caller has checked that these characters are digits; std::stoi throws on text without a
// number.
int number(const std::string& text, size_t at, size_t length) {
  return std::stoi(text.substr(at, length));
}

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

// YYMMDDHHMMSS, and an optional +H, +HH or +HHMM (or -) difference from GMT.
bool parse_hold(const std::string& argument, HoldTime& hold) {
  const std::string text = trimmed(argument);
  const size_t space = text.find_first_of(" \t");
  const std::string stamp = text.substr(0, space);
  if (stamp.size() != 12 || !all_digits(stamp)) return false;
  const int yy = number(stamp, 0, 2);
  // Two-digit years run from 1970 to 2069: 69 is 2069, 70 is 1970.
  hold.year = yy < 70 ? 2000 + yy : 1900 + yy;
  hold.month = number(stamp, 2, 2);
  hold.day = number(stamp, 4, 2);
  hold.hour = number(stamp, 6, 2);
  hold.minute = number(stamp, 8, 2);
  hold.second = number(stamp, 10, 2);
  // The month is tested first, as days_in_month() indexes its table with it.
  if (hold.month < 1 || hold.month > 12 || hold.day < 1 ||
      hold.day > days_in_month(hold.year, hold.month) || hold.hour > 23 || hold.minute > 59 ||
      hold.second > 59) {
    return false;
  }
  hold.gmt_offset_given = false;
  hold.gmt_offset_minutes = 0;
  if (space == std::string::npos) return true;
  const std::string offset = trimmed(text.substr(space));
  if (offset.size() < 2 || (offset[0] != '+' && offset[0] != '-')) return false;
  const std::string digits = offset.substr(1);
  // Three digits could be split two ways, so +530 is refused and +0530 is taken.
  if (!all_digits(digits) || digits.size() > 4 || digits.size() == 3) return false;
  const int hours = digits.size() <= 2 ? std::stoi(digits) : number(digits, 0, 2);
  const int minutes = digits.size() == 4 ? number(digits, 2, 2) : 0;
  if (hours > 14 || minutes > 59) return false;
  hold.gmt_offset_given = true;
  // The sign covers hours and minutes alike: -0330 gives -(3 * 60 + 30) = -210.
  hold.gmt_offset_minutes = (offset[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int year, int month, int day) {
  // January and February count as months of the year before, so that the year starts in March and
  // a leap day is its last day.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Day of that March-based year, from 0: 1 March gives 2 / 5 + 0 = 0, 1 January gives (153 * 10 +
  // 2) / 5 = 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 is the days in 400 years, 719468 those from 0000-03-01 to 1970-01-01. For 1970-01-01
  // itself: era 4, day of era 135080, 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

// Local time is GMT plus the offset, so the offset is taken off: 12:00 with +0200 is 10:00 GMT.
// With no offset given the minutes are 0, and the time is read as GMT.
int64_t hold_time_utc(const HoldTime& hold) {
  const int64_t local = days_from_civil(hold.year, hold.month, hold.day) * 86400 +
                        hold.hour * 3600 + hold.minute * 60 + hold.second;
  return local - static_cast<int64_t>(hold.gmt_offset_minutes) * 60;
}

SnppSession::SnppSession(ContactCheck is_contact, SnppLimits limits, IdIssuer issue_id)
    : is_contact_(std::move(is_contact)), issue_id_(std::move(issue_id)), limits_(limits) {}

void SnppSession::greet() {
  reply(220, "pagedial SNPP (V3) Gateway Ready");
}

void SnppSession::receive(const char* bytes, size_t size) {
  if (closing_ || input_ended_) return;
  input_.append(bytes, size);
  // Lines are taken before the size is measured, so a large block of short commands is not refused
  // for its size alone.
  take_lines();
  // Only commands sent ahead while a SEND waits are kept, and never without bound.
  if (input_.size() > limits_.line_bytes + limits_.data_bytes) {
    input_.clear();
    close_with("Too Much Input Before The Reply, Goodbye");
  }
}

// What came after the last line end is no command; the lines before it are still answered.
void SnppSession::end_of_input() {
  input_ended_ = true;
  const size_t last = input_.rfind('\n');
  // Whole lines can still be here behind a waiting SEND or a full output; with no line end at all,
  // everything goes.
  input_.erase(last == std::string::npos ? 0 : last + 1);
  end_if_done();
}

void SnppSession::end_if_done() {
  if (input_ended_ && !waiting_ && !lines_held()) closing_ = true;
}

SnppTransaction SnppSession::take_transaction() {
  // A copy is handed out; transaction_ itself stays until finish_send() resets it.
  taken_ = true;
  return transaction_;
}

void SnppSession::finish_send(int code, const std::string& text) {
  if (!waiting_) return;
  waiting_ = false;
  taken_ = false;
  if (closing_) return;  // told 421 meanwhile: the client hears nothing after it
  // The order matters: the SEND's reply goes out ahead of those to commands sent after it, and the
  // old transaction is gone before those commands start to fill the next.
  reply(code, text);
  reset_transaction();
  take_lines();
}

std::string SnppSession::take_output() {
  return std::exchange(output_, {});
}

// Replies already in output_ stay ahead of the 421. A SEND still waiting is left so, and
// finish_send() later ends it without a reply.
void SnppSession::close_with(const std::string& reply_421_text) {
  if (closing_) return;
  reply(421, reply_421_text);
  closing_ = true;
}

// Lines are left in the input only while a SEND waits or the replies before them wait to be taken.
bool SnppSession::lines_held() const {
  return !waiting_ && !closing_ && input_.find('\n') != std::string::npos;
}

bool SnppSession::resume() {
  // Lines are counted rather than replies, since a line inside DATA is taken without any reply.
  const uint64_t before = lines_taken_;
  take_lines();
  return lines_taken_ != before;
}

// Lines end in CR LF; a bare LF ends one too, as lenient servers take it.
void SnppSession::take_lines() {
  // The output is measured between lines, so one command's replies, such as HELP's, may pass the
  // limit.
  while (!waiting_ && !closing_ && output_.size() < limits_.output_bytes) {
    const size_t end = input_.find('\n');
    if (end == std::string::npos) {
      if (input_.size() > limits_.line_bytes + 1) {  // room for the CR of a line at the limit
        // The start of an endless line is dropped and told of once; discarding_ then has further
        // pieces dropped silently, up to and including the next line end.
        input_.clear();
        if (!discarding_) {
          discarding_ = true;
          line_too_long();
        }
      }
      break;
    }
    std::string line = input_.substr(0, end);
    input_.erase(0, end + 1);
    ++lines_taken_;
    if (std::exchange(discarding_, false)) continue;  // the end of the line told as too long
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > limits_.line_bytes) {
      line_too_long();
      continue;
    }
    take_line(line);
  }
  // With the input ended, the last held line may just have been taken, and the session closes
  // here.
  end_if_done();
}

// Inside DATA the block is refused at its end, so that its other lines are not taken as commands.
void SnppSession::line_too_long() {
  if (in_data_) {
    data_too_long_ = true;
    data_.clear();
    return;
  }
  failed(550,
         "Error, Line Too Long (at most " + std::to_string(limits_.line_bytes) + " characters)");
}

void SnppSession::take_line(const std::string& line) {
  if (in_data_) {
    data_line(line);
  } else {
    command(line);
  }
}

void SnppSession::data_line(const std::string& line) {
  // Tested before a doubled period is undone, so a line ".." is the text "." and does not end the
  // block.
  if (line == ".") {
    in_data_ = false;
    if (std::exchange(data_too_long_, false)) {
      failed(550, "Error, Invalid Message (longer than " + std::to_string(limits_.data_bytes) +
                      " characters)");
      return;
    }
    message(std::exchange(data_, {}));
    return;
  }
  // A line that starts with a period has had another put in front of it.
  const std::string text = line.rfind("..", 0) == 0 ? line.substr(1) : line;
  if (data_too_long_) return;
  // The 1 is for the blank that joins lines. The size is checked before adding, so data_ never
  // passes the limit.
  if (data_.size() + text.size() + 1 > limits_.data_bytes) {
    data_too_long_ = true;
    data_.clear();
    return;
  }
  // Lines are joined by a blank: "555" and "1234" become "555 1234", which message() then checks
  // as if given to MESS.
  if (!data_.empty()) data_ += ' ';
  data_ += trimmed(text);
}

void SnppSession::command(const std::string& line) {
  const std::string text = trimmed(line);
  const size_t space = text.find_first_of(" \t");
  const std::string word = upper_word(text.substr(0, space));
  const std::string argument = space == std::string::npos ? "" : trimmed(text.substr(space));
  // Four letters decide: PAGE and PAGER are the same command, while PAG, or an empty line, ends in
  // the 500 below.
  const std::string key = word.size() >= 4 ? word.substr(0, 4) : word;
  if (key == "PAGE") {
    pager(argument);
  } else if (key == "MESS") {
    message(argument);
  } else if (key == "DATA") {
    if (message_given_) {
      failed(503, "ERROR, Message Already Entered");
      return;
    }
    in_data_ = true;
    data_.clear();
    data_too_long_ = false;
    reply(354, "Begin Input; End With <CRLF>'.'<CRLF>");
  } else if (key == "RESE") {
    // The login is kept outside the transaction and outlives this; a hold, caller ID and subject
    // do not.
    reset_transaction();
    reply(250, "RESET OK");
  } else if (key == "SEND") {
    send();
  } else if (key == "QUIT") {
    reply(221, "OK, Goodbye");
    closing_ = true;
  } else if (key == "HELP") {
    help();
  } else if (key == "LOGI") {
    if (argument.empty()) {
      failed(550, "Error, Invalid Login");
      return;
    }
    login_ = argument.substr(0, argument.find_first_of(" \t"));  // a password is not kept
    reply(250, "Login Accepted");
  } else if (key == "LEVE") {
    level(argument);
  } else if (key == "ALER") {
    alert(argument);
  } else if (key == "COVE") {
    failed(550, "Error, Invalid Alternate Region (this gateway has no other coverage)");
  } else if (key == "HOLD") {
    hold(argument);
  } else if (key == "CALL") {
    if (argument.empty()) {
      failed(550, "ERROR, Invalid Caller ID");
      return;
    }
    transaction_.caller_id = argument;
    reply(250, "Caller ID Accepted");
  } else if (key == "SUBJ") {
    if (argument.empty()) {
      failed(550, "Error, Invalid Subject");
      return;
    }
    transaction_.subject = argument;
    reply(250, "Message Subject Accepted");
  } else {
    failed(500, "Command Not Implemented");
  }
}

void SnppSession::pager(const std::string& argument) {
  if (transaction_.contacts.size() >= limits_.pagers) {
    failed(552, "Maximum Entries Exceeded (" + std::to_string(limits_.pagers) +
                    " pagers in one transaction)");
    return;
  }
  // A name may hold blanks; only when the whole is no contact is its last word a PIN.
  std::string name = argument;
  // With "John Smith 1234" and a contact John Smith, the whole is tried first, then the part
  // before the last blank. The PIN is dropped unchecked.
  if (!name.empty() && !is_contact_(name)) {
    const size_t pin = argument.find_last_of(" \t");
    name = pin == std::string::npos ? "" : trimmed(argument.substr(0, pin));
    if (!name.empty() && !is_contact_(name)) name.clear();
  }
  if (name.empty()) {
    failed(550, "Error, Invalid Pager ID");
    return;
  }
  transaction_.contacts.push_back(name);
  const uint64_t id = issue_id_ ? issue_id_() : 0;
  // One id is added per contact, 0 if none is issued, so that ids and contacts keep the same
  // positions.
  transaction_.ids.push_back(id);
  reply(250, id == 0 ? "Pager ID Accepted" : "Pager ID Accepted; jobid: " + std::to_string(id));
}

void SnppSession::message(const std::string& text) {
  if (message_given_) {
    failed(503, "ERROR, Message Already Entered");
    return;
  }
  const std::string digits = trimmed(text);
  // Checked after trimming; blanks and punctuation inside count towards the limit. A refused
  // message leaves message_given_ false, so the client may try again.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), numeric_page_character) ||
      digits.size() > limits_.digits) {
    failed(550, "ERROR, Invalid Message (a numeric page: at most " +
                    std::to_string(limits_.digits) +
                    " of the digits 0-9, * and #, with , . - ( ) or blanks between)");
    return;
  }
  message_given_ = true;
  transaction_.digits_given = true;
  transaction_.digits = digits;
  reply(250, "Message OK");
}

// With no message, each contact gets their own digits, as a page from the list would.
void SnppSession::send() {
  if (transaction_.contacts.empty()) {
    failed(503, "Error, Pager ID or Message Incomplete");
    return;
  }
  // No reply is made here to clear the error count, as one below 500 would.
  errors_ = 0;
  transaction_.login = login_;
  waiting_ = true;
  taken_ = false;
}

void SnppSession::help() {
  for (const char* line : HELP_LINES) reply(214, line);
  reply(250, "End of Help Information");
}

void SnppSession::level(const std::string& argument) {
  // The length is tested before std::stoi, which would throw on a number too large for an int.
  if (!all_digits(argument) || argument.size() > 2 || std::stoi(argument) > 11) {
    failed(550, "Error, Invalid Service Level");
    return;
  }
  reply(250, "OK, Service Level Accepted (a numeric page has one level)");
}

void SnppSession::alert(const std::string& argument) {
  if (argument != "0" && argument != "1") {
    failed(550, "Error, Invalid Alert Parameter");
    return;
  }
  reply(250, "OK, Alert Override Accepted (a numeric pager has no other alert)");
}

void SnppSession::hold(const std::string& argument) {
  // Parsed into a local, as parse_hold() may fail with some fields filled in; a hold accepted
  // earlier then stays as it was.
  HoldTime time;
  if (!parse_hold(argument, time)) {
    failed(550, "Error, Invalid Delivery Date/Time");
    return;
  }
  transaction_.held = true;
  transaction_.hold = time;
  reply(250, "Delayed Messaging Selected");
}

void SnppSession::reply(int code, const std::string& text) {
  output_ += std::to_string(code) + " " + text + "\r\n";
  // Only errors in a row count: a reply below 500 starts the count again.
  if (code < 500) errors_ = 0;
}

void SnppSession::failed(int code, const std::string& text) {
  reply(code, text);
  // With 3 allowed, the third failure in a row gets its own reply and then the 421.
  if (++errors_ < limits_.errors_allowed) return;
  reply(421, "Too Many Errors, Goodbye");
  closing_ = true;
}

void SnppSession::reset_transaction() {
  // Also drops a hold, so the next SEND is not delayed by the last one's.
  transaction_ = {};
  message_given_ = false;
  in_data_ = false;
  data_.clear();
}

}  // namespace host
