// `pagedial list`: the phone list for scripts, one contact a line in file order: name, number,
// wait and digits separated by tabs, trailing blanks trimmed, code page 437 letters and glyphs as
// the characters they show in a UTF-8 locale and every other byte outside printable ASCII escaped.
// Read on the modelled PC as the program reads it; nothing is written.
#pragma once

#include <cstddef>
#include <string>

#include "platform/backend.h"
#include "platform/config.h"

namespace host {

struct ListOutcome {
  int exit_code = 0;  // 0, or 1 when there is no phone list
  std::string text;   // the lines, each ending in a line feed
  std::string error;  // why not, or what is amiss with the list, for standard error
};

// What a file layer error says: a refused link by its owner, a FIFO or device as no regular file.
std::string file_layer_error(int error);

// Why list or page has no phone list, from the reason PHONE.DAT could not be opened.
std::string no_phone_list(int error);

// What is said of PHONE.DAT when `tail` bytes follow its last whole record: they hold no
// contact, which a file cut short or with lines not ended in CR LF loses from view.
std::string stray_tail(size_t tail);

// `utf8`: the user's locale writes UTF-8.
ListOutcome list_contacts(pc::Backend& backend, const pc::MachineConfig& config, bool utf8);

}  // namespace host
