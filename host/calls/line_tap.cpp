#include "host/calls/line_tap.h"

#include <utility>

#include "host/modem/result_codes.h"
#include "platform/backend.h"

namespace host {

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

uint64_t count_of(const std::function<uint64_t()>& count) {
  return count ? count() : 0;
}

// A command line that dials: "AT" anywhere (a modem skips what comes before it), then a D
// command among the commands after it ("&D" sets the DTR mode and dials nothing).
bool is_dial_command(const std::string& line) {
  const std::string text = upper_case(line);
  const size_t at = text.find("AT");
  if (at == std::string::npos) return false;
  for (size_t i = at + 2; i < text.size(); ++i) {
    if (text[i] == 'D' && text[i - 1] != '&') return true;
  }
  return false;
}

// The reply a received line holds, or empty when it is none (an echo, noise): a result word, a
// CONNECT with what follows it, or a number (V0) told with the table's word for it, "BUSY (7)".
std::string result_of(std::string line) {
  // Echoed escape characters may stand in front of the modem's own line.
  const size_t start = line.find_first_not_of("+ \t");
  if (start == std::string::npos) return {};
  const size_t end = line.find_last_not_of(" \t");
  line = upper_case(line.substr(start, end - start + 1));
  if (line.size() <= 3 && line.find_first_not_of("0123456789") == std::string::npos) {
    const ResultWord* entry = result_number(std::stoi(line));
    return entry ? std::string(entry->word) + " (" + line + ")" : "result code " + line;
  }
  if (line == "CONNECT" || line.rfind("CONNECT ", 0) == 0) return line;
  return result_word(line) ? line : std::string();
}

}  // namespace

size_t TappedCall::command_length() const {
  const size_t at = upper_case(command).find("AT");
  return at == std::string::npos ? command.size() : command.size() - at - 2;
}

const std::string* TappedCall::failure() const {
  for (const std::string& reply : replies) {
    if (is_failure_reply(reply)) return &reply;
  }
  return nullptr;
}

bool is_failure_reply(const std::string& reply) {
  std::string word = reply;
  const size_t number = reply.rfind(" (");
  if (number != std::string::npos && reply.back() == ')') word.resize(number);
  const ResultWord* entry = result_word(word);
  return entry && entry->failure;
}

LineTap::LineTap(int com_number, std::string route, Listener listener, LineCounts counts)
    : com_number_(com_number),
      route_(std::move(route)),
      listener_(std::move(listener)),
      counts_(std::move(counts)) {}

void LineTap::sent(uint8_t byte, uint64_t now_us) {
  advance(now_us);
  // Told before the byte goes on, so a dial command's own dropped characters count for its call.
  if (outgoing_.empty()) {
    dropped_before_line_ = dropped_so_far();
    received_before_line_ = received_ + count_of(counts_.waiting);
  }
  if (byte == '+') {
    if (plus_run_++ == 0) first_plus_us_ = now_us;
    if (plus_run_ == 3 && open_ && !call_.escaped && !stopped_) {
      call_.escaped = true;
      call_.escaped_us = first_plus_us_;
      reply_deadline_us_ = now_us + REPLY_WINDOW_US;
      outgoing_.clear();
      return;
    }
  } else {
    plus_run_ = 0;
  }
  if (byte != CR) {
    if (outgoing_.size() < LINE_LIMIT) outgoing_ += static_cast<char>(byte);
    return;
  }
  const std::string line = std::exchange(outgoing_, {});
  if (line.size() < LINE_LIMIT && is_dial_command(line)) start_call(line, now_us);
}

void LineTap::received(uint8_t byte, uint8_t errors, uint64_t now_us) {
  advance(now_us);
  ++received_;
  if (!open_ || received_ <= received_before_call_) {
    incoming_.clear();
    return;
  }
  ++call_.characters_heard;
  if (errors & pc::RX_OVERRUN) call_.characters_lost = true;
  if (byte == CR || byte == LF) {
    take_reply_line();
    return;
  }
  if (incoming_.size() < LINE_LIMIT) incoming_ += static_cast<char>(byte);
}

void LineTap::take_reply_line() {
  const std::string reply = result_of(std::exchange(incoming_, {}));
  if (reply.empty()) return;
  call_.replies.push_back(reply);
  if (is_failure_reply(reply) && listener_.failure_reply) listener_.failure_reply(call_, reply);
}

void LineTap::advance(uint64_t now_us) {
  if (open_ && now_us >= reply_deadline_us_) end_call();
}

uint64_t LineTap::next_deadline_us() const {
  return open_ ? reply_deadline_us_ : UINT64_MAX;
}

void LineTap::close() {
  if (open_) end_call();
}

void LineTap::stop() {
  if (stopped_) return;
  stopped_ = true;
  dropped_at_stop_ = dropped_so_far();
}

void LineTap::start_call(const std::string& command, uint64_t now_us) {
  if (open_) end_call();  // a new dial command ends the last call's wait for replies
  dropped_before_call_ = dropped_before_line_;
  call_ = TappedCall{};
  call_.com_number = com_number_;
  call_.route = route_;
  call_.command = command;
  call_.dialled_us = now_us;
  received_before_call_ = received_before_line_;
  // Its echo, as it went out.
  call_.characters_heard =
      received_ > received_before_call_ ? received_ - received_before_call_ : 0;
  call_.built_in_modem = counts_.built_in_modem;
  lost_before_call_ = count_of(counts_.received_lost);
  cut_off_before_call_ = count_of(counts_.dials_cut_off);
  departures_before_call_ = count_of(counts_.departures);
  if (listener_.contact_name) call_.contact = listener_.contact_name(command);
  open_ = true;
  reply_deadline_us_ = UINT64_MAX;
  incoming_.clear();
}

void LineTap::end_call() {
  take_reply_line();  // a last line whose end the modem had not sent yet, or not in time
  const uint64_t dropped = stopped_ ? dropped_at_stop_ : dropped_so_far();
  call_.characters_dropped = dropped > dropped_before_call_ ? dropped - dropped_before_call_ : 0;
  call_.received_lost = count_of(counts_.received_lost) - lost_before_call_;
  call_.cut_off = count_of(counts_.dials_cut_off) > cut_off_before_call_;
  call_.line_went_away = count_of(counts_.departures) > departures_before_call_;
  open_ = false;
  reply_deadline_us_ = UINT64_MAX;
  incoming_.clear();
  if (listener_.call_ended) listener_.call_ended(call_);
}

}  // namespace host
