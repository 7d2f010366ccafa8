// The line tap on arbitrary traffic both ways, with time passing, characters dropped under it
// and the program stopped: every call it tells of was dialled and ends once, its replies are
// result codes as the table has them (numbers told with their words), a failure reply is told at
// once and is the call's failure at its end, and a call waits for its replies no longer than its
// window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/calls/line_tap.h"
#include "host/modem/result_codes.h"
#include "platform/backend.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr uint64_t CHAR_US = 8334;  // a character at 1200 baud

bool dials(const std::string& command) {
  std::string text = command;
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const size_t at = text.find("AT");
  return at != std::string::npos && text.find('D', at + 2) != std::string::npos;
}

bool is_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A reply as the tap tells it: a word of the table or a CONNECT, "BUSY (7)" for a number the
// table has, "result code 42" for one it has not; and a failure exactly when the table says so.
void check_reply(const std::string& reply) {
  if (reply.rfind("CONNECT", 0) == 0) {
    FUZZ_CHECK(reply == "CONNECT" || reply[7] == ' ');
    FUZZ_CHECK(!host::is_failure_reply(reply));
    return;
  }
  const std::string code = "result code ";
  if (reply.rfind(code, 0) == 0) {
    const std::string number = reply.substr(code.size());
    FUZZ_CHECK(is_number(number) && number.size() <= 3);
    FUZZ_CHECK(host::result_number(std::stoi(number)) == nullptr);
    FUZZ_CHECK(!host::is_failure_reply(reply));
    return;
  }
  const host::ResultWord* entry = host::result_word(reply);
  const size_t open = reply.rfind(" (");
  if (!entry && open != std::string::npos && reply.back() == ')') {
    const std::string number = reply.substr(open + 2, reply.size() - open - 3);
    FUZZ_CHECK(is_number(number) && number.size() <= 3);
    entry = host::result_number(std::stoi(number));
    FUZZ_CHECK(entry && reply.substr(0, open) == entry->word);
  }
  FUZZ_CHECK(entry != nullptr);
  FUZZ_CHECK(host::is_failure_reply(reply) == entry->failure);
}

struct Watch {
  uint64_t now = 1'000'000;
  uint64_t dropped = 0;        // sent characters the line under the tap dropped
  uint64_t received_lost = 0;  // received characters the host dropped before the tap
  uint64_t received = 0;
  uint64_t last_dialled = 0;
  size_t failures_told = 0;  // for the call under way
  host::LineTap tap{2, "modem", listener(), counts()};

  host::LineCounts counts() {
    host::LineCounts c;
    c.dropped = [this] { return dropped; };
    c.received_lost = [this] { return received_lost; };
    return c;
  }

  host::LineTap::Listener listener() {
    host::LineTap::Listener l;
    l.contact_name = [](const std::string& command) {
      FUZZ_CHECK(dials(command));
      return std::string("JOHN");
    };
    l.failure_reply = [this](const host::TappedCall& call, const std::string& reply) {
      FUZZ_CHECK(host::is_failure_reply(reply));
      FUZZ_CHECK(!call.replies.empty() && call.replies.back() == reply);
      ++failures_told;
    };
    l.call_ended = [this](const host::TappedCall& call) { ended(call); };
    return l;
  }

  void ended(const host::TappedCall& call) {
    FUZZ_CHECK(call.com_number == 2 && call.route == "modem" && call.contact == "JOHN");
    FUZZ_CHECK(dials(call.command));
    FUZZ_CHECK(call.command.find('\r') == std::string::npos);
    FUZZ_CHECK(call.command.size() < host::LineTap::LINE_LIMIT);
    FUZZ_CHECK(call.dialled_us > last_dialled);  // each call ends once
    last_dialled = call.dialled_us;
    FUZZ_CHECK(!call.escaped || call.escaped_us > call.dialled_us);
    FUZZ_CHECK(call.characters_dropped <= dropped);
    FUZZ_CHECK(call.received_lost <= received_lost && call.characters_heard <= received);
    FUZZ_CHECK(!call.built_in_modem && !call.cut_off);
    size_t failures = 0;
    for (const std::string& reply : call.replies) {
      check_reply(reply);
      if (host::is_failure_reply(reply)) ++failures;
    }
    FUZZ_CHECK(failures == failures_told);
    FUZZ_CHECK((call.failure() != nullptr) == (failures > 0));
    failures_told = 0;
  }

  void send(const std::string& bytes, bool drop) {
    for (const char c : bytes) {
      tap.sent(static_cast<uint8_t>(c), now);
      if (drop) ++dropped;
      now += CHAR_US;
      check_window();
    }
  }

  void receive(const std::string& bytes, uint8_t errors) {
    for (const char c : bytes) {
      tap.received(static_cast<uint8_t>(c), errors, now);
      ++received;
      now += CHAR_US;
      check_window();
    }
  }

  void wait(uint64_t us) {
    now += us;
    tap.advance(now);
    FUZZ_CHECK(!tap.call_open() || tap.next_deadline_us() > now);
    check_window();
  }

  // Once its time has come, a call waiting for its replies has ended.
  void check_window() {
    if (!tap.call_open()) {
      FUZZ_CHECK(tap.next_deadline_us() == UINT64_MAX);
      return;
    }
    FUZZ_CHECK(tap.next_deadline_us() == UINT64_MAX ||
               tap.next_deadline_us() <= now + host::LineTap::REPLY_WINDOW_US);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Watch watch;
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 8) {
      case 0:  // a pause of up to about 65 s
        watch.wait(uint64_t{in.word()} * 1000);
        break;
      case 1:
        watch.send(in.piece(), false);
        break;
      case 2:  // sent into a line that drops it
        watch.send(in.piece(), true);
        break;
      case 3:
        watch.receive(in.piece(), 0);
        break;
      case 4:  // received with the line's error bits
        watch.receive(in.piece(), in.byte() & 0x1E);
        break;
      case 5:
        watch.tap.stop();
        break;
      case 6:  // characters the host had to drop before the tap saw them
        watch.received_lost += in.byte() % 8;
        break;
      default:  // what the program sends, most of the time
        watch.send(in.piece(), false);
        watch.receive(in.piece(), 0);
        break;
    }
  }
  watch.tap.close();
  FUZZ_CHECK(!watch.tap.call_open());
  FUZZ_CHECK(watch.tap.next_deadline_us() == UINT64_MAX);
  return 0;
}
