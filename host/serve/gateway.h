// `pagedial serve`: the SNPP gateway. One process, one poll() loop: a listening socket, the
// clients' sessions, the spool and a page at a time on each modem, run as this program's own
// `pagedial page`.
// A SEND is answered once its pages' calls have ended, with what the calls came to.
#pragma once

#include <string>
#include <vector>

#include "host/serve/page_runner.h"
#include "host/serve/spool.h"
#include "host/settings/settings.h"

namespace host {

// Runs the gateway in the current folder (its PHONE.DAT, modem.dat and spool) until SIGTERM or
// SIGINT: the first lets a call under way end and keeps the queue, a second hangs up at once.
// `program` is this program's path, for the pages it runs. The exit code.
int run_gateway(const Settings& settings, const std::string& program);

// What a test may make fail: the spool's steps, and the fork of each page's process.
struct GatewayFaults {
  SpoolHook spool;
  PageRunner::Fork fork = nullptr;
};
int run_gateway(const Settings& settings, const std::string& program, const GatewayFaults& faults);

}  // namespace host
