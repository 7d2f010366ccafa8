// What the host does with the calls its line taps find, in the editor and in `pagedial page`
// alike: each call goes to the call log, a failure reply is told at once as a host notice, and
// the calls are kept for whoever asks how they went.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/calls/call_log.h"
#include "host/calls/line_tap.h"

namespace host {

// Shows one line to the user at once (the host's notice over the bottom row, with the bell).
using Notice = std::function<void(const std::string& text)>;

// "COM1: the modem answered BUSY".
std::string failure_notice(const TappedCall& call, const std::string& reply);

// A listener for the taps: calls written to `log` and, when `kept` is given, appended to it;
// failure replies told through `notice` when it is given.
LineTap::Listener call_listener(CallLog& log, Notice notice,
                                std::vector<TappedCall>* kept = nullptr);

}  // namespace host
