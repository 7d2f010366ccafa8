/*
 * Runs a small program on the modelled PC that reads the phone contacts, then turns them into
 * tab-separated lines of text. The program takes no arguments, so it hands its result back through
 * `list_run`, which is set only while list_contacts() runs.
 */
#include "host/list_command.h"

#include <vector>

#include "app/phone_list.h"
#include "host/errno_text.h"
#include "host/settings.h"
#include "host/visible_text.h"
#include "platform/files.h"
#include "platform/run.h"

namespace host {

namespace {

struct ListRun {
  std::vector<phone_contact> contacts;
  bool opened = false;
  int error = 0;
};
ListRun* list_run = nullptr;

int list_program() {
  list_run->opened = read_phone_contacts(list_run->contacts);
  // Fetched at once, inside the program, while the error is still that of the failed read.
  if (!list_run->opened) list_run->error = file_last_error();
  return 0;
}

std::string column(const std::string& text) {
  return escaped(without_trailing_blanks(text));
}

}  // namespace

ListOutcome list_contacts(pc::Backend& backend, const pc::MachineConfig& config) {
  ListRun run;
  list_run = &run;
  // Clears the pointer to the local `run` even when run_program() throws.
  struct Done {
    ~Done() { list_run = nullptr; }
  } done;
  pc::run_program(backend, config, list_program);
  if (!run.opened)
    return {EXIT_NO_CONTACT, {}, "no phone list: PHONE.DAT: " + errno_text(run.error)};
  ListOutcome outcome;
  for (const phone_contact& c : run.contacts) {
    outcome.text += column(c.name) + '\t' + column(c.number) + '\t' + column(c.wait) + '\t' +
                    column(c.digits) + '\n';
  }
  return outcome;
}

}  // namespace host
