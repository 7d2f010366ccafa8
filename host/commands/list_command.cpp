/*
 * Turns the phone list into tab-separated text by running a scripted program on the modelled PC,
 * which fills a ListReport that is then formatted here. The other functions word what can go
 * wrong, either no list at all or leftover bytes after the last record.
 */
#include "host/commands/list_command.h"

#include <cerrno>
#include <vector>

#include "app/scripted_list.h"
#include "host/common/errno_text.h"
#include "host/common/visible_text.h"
#include "host/settings/settings.h"
#include "platform/files.h"
#include "platform/run.h"

namespace host {

namespace {

std::string column(const std::string& text, bool utf8) {
  return cp437_for_script(without_trailing_blanks(text), utf8);
}

}  // namespace

std::string file_layer_error(int error) {
  // The file layer refuses a FIFO or a device as DOS would, with EPERM: no permission is wanting.
  if (error == EPERM) return "not a regular file";
  if (error == FILE_LINK_REFUSED) return file_error_text(error);
  return errno_text(error);
}

std::string no_phone_list(int error) {
  return "no phone list: PHONE.DAT: " + file_layer_error(error);
}

std::string stray_tail(size_t tail) {
  return "PHONE.DAT ends in " + std::to_string(tail) + " byte" + (tail == 1 ? "" : "s") +
         " too few for a record, read as no contact: each record is " +
         std::to_string(PHONE_RECORD_LENGTH) +
         " bytes, its four columns blank-padded and CR LF, so the file was cut short or its lines "
         "do not end in CR LF (which shifts every record after the first)";
}

ListOutcome list_contacts(pc::Backend& backend, const pc::MachineConfig& config, bool utf8) {
  ListReport run;
  pc::run_program(backend, config, scripted_list(run));
  if (!run.opened) return {EXIT_NO_CONTACT, {}, no_phone_list(run.error)};
  ListOutcome outcome;
  for (const phone_contact& c : run.contacts) {
    // A blank column is still written between its tabs, so each line has four fields: with no
    // wait, two tabs stand between number and digits.
    outcome.text += column(c.name, utf8) + '\t' + column(c.number, utf8) + '\t' +
                    column(c.wait, utf8) + '\t' + column(c.digits, utf8) + '\n';
  }
  // Leftover bytes do not fail the command: the contacts are returned with exit code 0 and the
  // error text beside them, so a caller has to look at both.
  if (run.tail > 0) outcome.error = stray_tail(run.tail);
  return outcome;
}

}  // namespace host
