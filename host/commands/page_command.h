// `pagedial page NAME [--digits=DIGITS]`: one contact of the phone list paged by the program's
// own paging call on the modelled PC, through the port modem.dat names, with the call's digits
// prompt answered by the host; what the line tap saw tells how the call went. PHONE.DAT is only
// read.
#pragma once

#include <array>
#include <string>

#include "host/calls/call_log.h"
#include "platform/backend.h"
#include "platform/config.h"

namespace host {

struct PageRequest {
  std::string contact;        // letters compared without case, trailing blanks ignored
  bool utf8 = false;          // `contact` is UTF-8 text, to be read as code page 437
  bool digits_given = false;  // the digits replace those the prompt offers, as typing them would
  std::string digits;
  std::array<std::string, pc::COM_PORTS> routes;  // what hangs on each port, for the log
  bool silence_is_normal = false;                 // the modem is set to send no result codes (ATQ1)
};

struct PageOutcome {
  int exit_code = 0;   // EXIT_OK when the page went out, else why not (host/common/exit_codes.h)
  std::string result;  // the call for standard output, empty when none was made
  std::string error;   // why not, for standard error
  int com_index = -1;  // the port the program paged on, -1 when it opened none
};

// Runs the page on `backend`, which has no terminal (the host's, or a test's); the call goes to
// `log` as well.
PageOutcome page_from_script(pc::Backend& backend, const pc::MachineConfig& config,
                             const PageRequest& request, CallLog& log);

}  // namespace host
