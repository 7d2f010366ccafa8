/*
 * Sends a page's outcome to the system log as one line, with system_log_priority grading the exit
 * code and system_log_text building the words.
 */
#include "host/commands/system_log.h"

#include <syslog.h>

#include "app/main_sequence.h"
#include "host/common/exit_codes.h"
#include "host/common/visible_text.h"

namespace host {

int system_log_priority(int exit_code) {
  if (exit_code == EXIT_OK) return LOG_INFO;
  if (exit_code == EXIT_NO_TELEPHONE) return LOG_WARNING;
  return LOG_ERR;
}

std::string system_log_text(const std::string& contact, int exit_code, const std::string& error,
                            const std::string& result) {
  std::string text = "page \"" + visible_text(contact) + "\": exit " + std::to_string(exit_code);
  // With both parts the line ends ": ERROR; RESULT", and with a result alone ": RESULT".
  if (!error.empty()) text += ": " + visible_text(error);
  if (!result.empty()) text += (error.empty() ? ": " : "; ") + result;
  return text;
}

void tell_system_log(const std::string& contact, int exit_code, const std::string& error,
                     const std::string& result) {
  openlog("pagedial", LOG_PID, LOG_USER);
  // The text goes through "%s" so that a percent sign in a name is not read as a format.
  syslog(system_log_priority(exit_code), "%s",
         system_log_text(contact, exit_code, error, result).c_str());
  closelog();
}

}  // namespace host
