#include "host/commands/page_command.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/main_sequence.h"
#include "app/paging_call.h"
#include "app/phone_list.h"
#include "app/startup_steps.h"
#include "editor/editor.h"
#include "host/calls/call_watch.h"
#include "host/calls/tapped_backend.h"
#include "host/commands/list_command.h"
#include "host/common/visible_text.h"
#include "host/settings/settings.h"
#include "platform/files.h"
#include "platform/run.h"
#include "serial/serial.h"
#include "window/window.h"

namespace host {

namespace {

constexpr pc::Keystroke ENTER_KEY{0x1C, '\r', 0};
// The replies' window after the "+++" in BIOS ticks (1193182 / 65536 a second), with one to spare.
constexpr int32_t REPLY_TICKS =
    static_cast<int32_t>(LineTap::REPLY_WINDOW_US * 1193182 / (65536ull * 1000000)) + 2;

// Why the program stopped before it paged.
enum class Stop { NONE, NO_MODEM_FILE, NO_PHONE_LIST, NO_CONTACT, NO_NUMBER };

// What the program running on the modelled PC shares with the host around it.
struct PageRun {
  const PageRequest* request = nullptr;
  TappedBackend* backend = nullptr;
  Stop stop = Stop::NONE;
  int list_error = 0;  // why PHONE.DAT could not be opened
  int16_t com_index = -1;
};

// The tapped back end that answers the digits prompt: Enter, the first time the program waits
// for a key. Should it wait for another, the keyboard answers Esc as a terminal gone would.
class AnsweringBackend : public TappedBackend {
 public:
  using TappedBackend::TappedBackend;

  void idle_until(uint64_t deadline_us, bool awaiting_key) override {
    if (awaiting_key && !answered_) {
      answered_ = true;
      answer_waiting_ = true;
      return;
    }
    if (awaiting_key) asked_again_ = true;
    TappedBackend::idle_until(deadline_us, awaiting_key);
  }
  bool next_keystroke(pc::Keystroke& key) override {
    if (!std::exchange(answer_waiting_, false)) return TappedBackend::next_keystroke(key);
    key = ENTER_KEY;
    return true;
  }
  bool hung_up() override { return asked_again_ || TappedBackend::hung_up(); }

 private:
  bool answered_ = false;
  bool answer_waiting_ = false;
  bool asked_again_ = false;
};

// Code page 437's small and capital letters: a-z and the accented pairs it has both of.
uint8_t upper(uint8_t c) {
  static constexpr uint8_t PAIRS[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                         {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  for (const auto& pair : PAIRS) {
    if (c == pair[0]) return pair[1];
  }
  return c;
}

bool same_name(const std::string& stored, const std::string& wanted) {
  const std::string a = without_trailing_blanks(stored);
  const std::string b = without_trailing_blanks(wanted);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper(static_cast<uint8_t>(x)) == upper(static_cast<uint8_t>(y));
         });
}

void hand_over(char* buffer, size_t size, const std::string& text) {
  std::memset(buffer, ' ', size);
  std::memcpy(buffer, text.data(), std::min(size, text.size()));
}

// The prompt takes printable characters only, as many as its field has positions.
bool digits_can_be_typed(const std::string& digits) {
  return digits.size() <= sizeof dial_digits &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The program on the modelled PC: the main sequence's start without the port prompt, the
// contact looked up, the paging call as F9 runs it, and a wait for the modem's replies.
int page_program(PageRun& run) {
  start_program();
  if (!read_modem_port_file()) {
    run.stop = Stop::NO_MODEM_FILE;
    return 0;
  }
  std::vector<phone_contact> contacts;
  if (!read_phone_contacts(contacts)) {
    run.stop = Stop::NO_PHONE_LIST;
    run.list_error = file_last_error();
    return 0;
  }
  const std::string wanted = cp437_from_locale(run.request->contact, run.request->utf8);
  const auto contact = std::find_if(contacts.begin(), contacts.end(), [&](const phone_contact& c) {
    return same_name(c.name, wanted);
  });
  if (contact == contacts.end()) {
    run.stop = Stop::NO_CONTACT;
    return 0;
  }
  if (without_trailing_blanks(contact->number).empty()) {
    run.stop = Stop::NO_NUMBER;
    return 0;
  }
  if (!open_modem_port()) return EXIT_UNRECOGNISED_UART;
  run.com_index = startup.com_index;
  hand_over(dial_name, sizeof dial_name, contact->name);
  hand_over(dial_number, sizeof dial_number, contact->number);
  hand_over(dial_wait, sizeof dial_wait, contact->wait);
  hand_over(dial_digits, sizeof dial_digits,
            run.request->digits_given ? run.request->digits : contact->digits);
  page_contact();
  // The driver stays installed while the replies come, so that the UART keeps taking them in.
  const LineTap* tap = run.backend->tap(run.com_index);
  for (int32_t tick = 0; tap && tap->call_open() && tick < REPLY_TICKS; ++tick) wait_ticks(1);
  serial_remove();
  return EXIT_OK;
}

// A name as the user gave it, quoted, safe to show.
std::string shown(const std::string& name) {
  return "\"" + visible_text(name) + "\"";
}

// The exit code and messages once the program has run.
PageOutcome outcome_of(const PageRun& run, int code, const std::vector<TappedCall>& calls,
                       const std::string& name) {
  PageOutcome outcome;
  outcome.com_index = run.com_index;
  switch (run.stop) {
    case Stop::NO_MODEM_FILE:
      return {EXIT_BAD_SETTINGS,
              {},
              "there is no modem.dat here: start pagedial once to choose the modem's port",
              -1};
    case Stop::NO_PHONE_LIST:
      return {EXIT_NO_CONTACT, {}, no_phone_list(run.list_error), -1};
    case Stop::NO_CONTACT:
      return {EXIT_NO_CONTACT, {}, "no contact named " + shown(name) + " in PHONE.DAT", -1};
    case Stop::NO_NUMBER:
      return {EXIT_NO_CONTACT, {}, shown(name) + " has no number to dial", -1};
    case Stop::NONE:
      break;
  }
  const TappedCall* call = nullptr;
  for (const TappedCall& c : calls) {
    if (c.com_number == run.com_index + 1) call = &c;
  }
  if (call) outcome.result = describe_call(*call);
  if (code != EXIT_OK) {
    outcome.exit_code = code;
    return outcome;
  }
  if (!call || !call->escaped) {
    outcome.exit_code = EXIT_PAGE_FAILED;
    outcome.error = call ? "the call was cut off before its +++" : "no dial command went out";
  } else if (const std::string* failure = call->failure()) {
    outcome.exit_code = EXIT_PAGE_FAILED;
    outcome.error = failure_notice(*call, *failure);
  } else if (call->characters_lost) {
    outcome.exit_code = EXIT_PAGE_FAILED;
    outcome.error = "COM" + std::to_string(call->com_number) + ": characters were lost on the line";
  }
  return outcome;
}

}  // namespace

PageOutcome page_from_script(pc::Backend& backend, const pc::MachineConfig& config,
                             const PageRequest& request, CallLog& log) {
  if (request.digits_given && !digits_can_be_typed(request.digits)) {
    return {EXIT_BAD_SETTINGS,
            {},
            "--digits: at most " + std::to_string(sizeof dial_digits) +
                " characters the prompt takes (letters, digits, punctuation, blanks)",
            -1};
  }
  std::vector<TappedCall> calls;
  AnsweringBackend answering(backend, request.routes, call_listener(log, nullptr, &calls));
  PageRun run;
  run.request = &request;
  run.backend = &answering;
  const int code = pc::run_program(answering, config, [&run] { return page_program(run); });
  answering.close_taps();
  return outcome_of(run, code, calls, request.contact);
}

}  // namespace host
