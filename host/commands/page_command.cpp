/*
 * Pages one contact by running the program's own sequence to its end, then judging what it left
 * behind. page_from_script checks the digits, runs the program on AnsweringBackend and passes its
 * report, exit code and tapped calls to outcome_of. That function first looks at why the program
 * stopped early, if it did, and only then at the call on the line.
 */
#include "host/commands/page_command.h"

#include <cerrno>
#include <tuple>
#include <utility>
#include <vector>

#include "app/main_sequence.h"
#include "app/scripted_page.h"
#include "host/calls/call_watch.h"
#include "host/calls/tapped_backend.h"
#include "host/commands/list_command.h"
#include "host/common/errno_text.h"
#include "host/common/visible_text.h"
#include "host/settings/settings.h"
#include "platform/run.h"
#include "platform/scan_codes.h"

namespace host {

namespace {

constexpr pc::Keystroke ENTER_KEY{pc::SCAN_ENTER, '\r', 0};

// The tapped back end that answers the digits prompt: Enter, the first time the program waits
// for a key. Should it wait for another, the keyboard answers Esc as a terminal gone would.
class AnsweringBackend : public TappedBackend {
 public:
  using TappedBackend::TappedBackend;

  void idle_until(uint64_t deadline_us, bool awaiting_key) override {
    // The first wait for a key returns at once instead of idling, and the Enter it promises is
    // collected through next_keystroke.
    if (awaiting_key && !answered_) {
      answered_ = true;
      answer_waiting_ = true;
      return;
    }
    // From here on hung_up() answers true, so a second question ends the run instead of waiting
    // for a user who is not there.
    if (awaiting_key) asked_again_ = true;
    TappedBackend::idle_until(deadline_us, awaiting_key);
  }
  bool next_keystroke(pc::Keystroke& key) override {
    // The exchange clears the flag as it reads it, so Enter is handed out once and later reads go
    // to the base class.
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

// A name as the user gave it, quoted, safe to show.
std::string shown(const std::string& name) {
  return "\"" + visible_text(name) + "\"";
}

// The exit code and messages once the program has run.
PageOutcome outcome_of(const PageReport& run, int code, const std::vector<TappedCall>& calls,
                       const PageRequest& request) {
  const std::string& name = request.contact;
  PageOutcome outcome;
  outcome.com_index = run.com_index;
  switch (run.stop) {
    case PageStop::NO_MODEM_FILE:
      return {EXIT_BAD_SETTINGS,
              {},
              run.modem_file_error == ENOENT || run.modem_file_error == 0
                  ? "there is no modem.dat here: start pagedial once to choose the modem's port"
                  : "modem.dat cannot be read: " + file_layer_error(run.modem_file_error),
              -1};
    case PageStop::NO_PHONE_LIST:
      return {EXIT_NO_CONTACT, {}, no_phone_list(run.list_error), -1};
    case PageStop::NO_CONTACT:
      return {EXIT_NO_CONTACT,
              {},
              "no contact named " + shown(name) + " in PHONE.DAT" +
                  (run.list_tail > 0 ? "; " + stray_tail(run.list_tail) : ""),
              -1};
    case PageStop::NO_NUMBER:
      return {EXIT_NO_CONTACT, {}, shown(name) + " has no number to dial", -1};
    case PageStop::NONE:
      break;
  }
  // The last call on the program's port wins. Call numbers start at 1 and com_index at 0, so
  // com_index 0 matches com_number 1.
  const TappedCall* call = nullptr;
  for (const TappedCall& c : calls) {
    if (c.com_number == run.com_index + 1) call = &c;
  }
  if (call) outcome.result = describe_call(*call, request.utf8);
  // A failure code from the program outranks the modem's reply, but the call's description is
  // already in `result` and is still shown.
  if (code != EXIT_OK) {
    outcome.exit_code = code;
  } else if (!call) {
    outcome.exit_code = EXIT_PAGE_FAILED;
    outcome.error = "no dial command went out";
  } else {
    std::tie(outcome.exit_code, outcome.error) = call_verdict(*call, request.silence_is_normal);
  }
  return outcome;
}

}  // namespace

PageOutcome page_from_script(pc::Backend& backend, const pc::MachineConfig& config,
                             const PageRequest& request, CallLog& log) {
  if (request.digits_given && !digits_can_be_typed(request.digits)) {
    return {EXIT_BAD_SETTINGS,
            {},
            "--digits: at most " + std::to_string(PAGE_DIGITS_WIDTH) +
                " characters the prompt takes (letters, digits, punctuation, blanks)",
            -1};
  }
  std::vector<TappedCall> calls;
  // The listener keeps the address of `calls`, which is therefore declared before the back end and
  // outlives it.
  AnsweringBackend answering(backend, request.routes, call_listener(log, nullptr, &calls));
  PageArguments arguments;
  // The program gets the name in code page 437, while messages keep the user's own spelling from
  // `request`.
  arguments.contact = cp437_from_locale(request.contact, request.utf8);
  arguments.digits_given = request.digits_given;
  arguments.digits = request.digits;
  PageReport report;
  const int code = pc::run_program(answering, config, scripted_page(std::move(arguments), report));
  // The taps are closed before `calls` is read, so that whatever they report on closing still
  // counts.
  answering.close_taps();
  return outcome_of(report, code, calls, request);
}

}  // namespace host
