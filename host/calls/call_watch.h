// What the host does with the calls its line taps find, in the editor and in `pagedial page`
// alike: each call goes to the call log, a failure reply is told at once as a host notice, and
// the calls are kept for whoever asks how they went.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/calls/call_log.h"
#include "host/calls/line_tap.h"

namespace host {

// Shows one line to the user at once (the host's notice over the bottom row, with the bell).
using Notice = std::function<void(const std::string& text)>;

// "COM1: the modem answered BUSY".
std::string failure_notice(const TappedCall& call, const std::string& reply);

// What a call the line saw says of the page: EXIT_OK and no text when it went out, else its exit
// code (host/common/exit_codes.h) and why, the text empty where the line's own report tells.
// `silence_is_normal`: the modem is set to send no result codes.
std::pair<int, std::string> call_verdict(const TappedCall& call, bool silence_is_normal);

// A listener for the taps: calls written to `log` and, when `kept` is given, appended to it;
// with a `notice`, failure replies told through it at once and what else went wrong with a call
// (silence, the built-in modem, a dial cut off) once its replies are in.
LineTap::Listener call_listener(CallLog& log, Notice notice,
                                std::vector<TappedCall>* kept = nullptr,
                                bool silence_is_normal = false);

}  // namespace host
