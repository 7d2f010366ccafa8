#include "host/calls/call_watch.h"

#include <utility>

#include "host/common/exit_codes.h"

namespace host {

std::string failure_notice(const TappedCall& call, const std::string& reply) {
  return "COM" + std::to_string(call.com_number) + ": the modem answered " + reply;
}

namespace {

// A call's outcome told twice: in full on standard error, and short enough for the bottom row
// (79 columns after its blank), where the rest of a longer text would be cut off.
struct Verdict {
  int code = EXIT_OK;
  std::string why;     // empty where the line's own report tells
  std::string notice;  // empty: nothing to tell at once
};

Verdict verdict_of(const TappedCall& call, bool silence_is_normal) {
  const std::string com = "COM" + std::to_string(call.com_number);
  if (!call.escaped) {
    return {EXIT_PAGE_FAILED, "the call was cut off before its +++",
            com + ": the call was cut off before its +++"};
  }
  if (const std::string* failure = call.failure()) {
    return {EXIT_PAGE_FAILED, failure_notice(call, *failure), failure_notice(call, *failure)};
  }
  // What went out before it went to a modem that may have lost the call with its power or its
  // cable: no evidence that the page went out.
  if (call.line_went_away) {
    return {EXIT_PAGE_FAILED,
            com + " (" + call.route +
                "): the device went away during the call: the page may not have gone out",
            com + ": the device went away during the call: the page may not have gone out"};
  }
  if (call.cut_off) {
    return {EXIT_PAGE_FAILED,
            com +
                ": the built-in modem was still dialling when the +++ came: the page was cut off "
                "before its last digit (a longer \"Wait Secs.\" gives it time)",
            com + ": the +++ cut the built-in modem's dialling short: give more Wait Secs."};
  }
  if (call.characters_lost) {
    return {EXIT_PAGE_FAILED, com + ": characters were lost on the line",
            com + ": characters were lost on the line"};
  }
  if (call.received_lost > 0) {
    const std::string lost =
        com + ": " + std::to_string(call.received_lost) + " received characters were lost (";
    return {EXIT_PAGE_FAILED, lost + "they came faster than the port takes them)",
            lost + "too fast for the port)"};
  }
  // The line's own report after the run, and its notice at once, say what was dropped and why.
  if (call.characters_dropped > 0) return {EXIT_PAGE_FAILED, {}, {}};
  if (call.built_in_modem) {
    return {EXIT_NO_TELEPHONE,
            com +
                " is the built-in modem, which has no telephone line: no telephone call was "
                "made (name the modem's device with --com" +
                std::to_string(call.com_number) + "=tty:PATH)",
            com + " is the built-in modem, with no telephone line: no telephone call was made"};
  }
  // An echo alone is no evidence: a loopback plug or a wrong device sends the command back.
  if (call.replies.empty() && !silence_is_normal) {
    const bool echo = call.characters_heard > 0;
    const std::string heard = echo ? "no result code came back, only " +
                                         std::to_string(call.characters_heard) +
                                         " characters that are none (an echo of what was sent?),"
                                   : "nothing came back from the line";
    return {EXIT_NO_REPLY,
            com + " (" + call.route + "): " + heard +
                " between the dial command and two seconds after the +++: is the modem "
                "switched on, and is it on " +
                com +
                "? (for a modem set to send no result codes, ATQ1, give "
                "--modem-replies=none)",
            com + (echo ? ": no result code, only an echo: is a modem on " + com + "?"
                        : ": nothing came back from the modem: is it switched on, and on " + com +
                              "?")};
  }
  return {};
}

}  // namespace

std::pair<int, std::string> call_verdict(const TappedCall& call, bool silence_is_normal) {
  Verdict verdict = verdict_of(call, silence_is_normal);
  return {verdict.code, std::move(verdict.why)};
}

LineTap::Listener call_listener(CallLog& log, Notice notice, std::vector<TappedCall>* kept,
                                bool silence_is_normal) {
  LineTap::Listener listener;
  listener.call_ended = [&log, kept, notice, silence_is_normal](const TappedCall& call) {
    log.record(call);
    if (kept) kept->push_back(call);
    // A failure reply was told as it came; the rest is known once the call's replies are in.
    if (!notice || call.failure()) return;
    const Verdict verdict = verdict_of(call, silence_is_normal);
    if (verdict.code != EXIT_OK && !verdict.notice.empty()) notice(verdict.notice);
  };
  if (notice) {
    listener.failure_reply = [notice = std::move(notice)](const TappedCall& call,
                                                          const std::string& reply) {
      notice(failure_notice(call, reply));
    };
  }
  return listener;
}

}  // namespace host
