#include "host/calls/call_watch.h"

#include <utility>

namespace host {

std::string failure_notice(const TappedCall& call, const std::string& reply) {
  return "COM" + std::to_string(call.com_number) + ": the modem answered " + reply;
}

LineTap::Listener call_listener(CallLog& log, Notice notice, std::vector<TappedCall>* kept) {
  LineTap::Listener listener;
  listener.call_ended = [&log, kept](const TappedCall& call) {
    log.record(call);
    if (kept) kept->push_back(call);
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
