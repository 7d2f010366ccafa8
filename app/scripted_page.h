// `pagedial page`'s program: the main sequence's start without the port prompt, the contact
// looked up in PHONE.DAT, the paging call as F9 runs it with its digits prompt answered by the
// keyboard, and the driver kept installed while the modem's replies come. PHONE.DAT is only
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/run.h"

// What the program is asked to page, in code page 437.
struct PageArguments {
  std::string contact;        // letters compared without case, trailing blanks ignored
  bool digits_given = false;  // `digits` replace those the prompt offers, as typing them would
  std::string digits;
};

// Why the program stopped before it paged.
enum class PageStop : uint8_t { NONE, NO_MODEM_FILE, NO_PHONE_LIST, NO_CONTACT, NO_NUMBER };

// What the program tells its caller besides its exit code.
struct PageReport {
  PageStop stop = PageStop::NONE;
  int modem_file_error = 0;  // why modem.dat could not be opened (a file layer error)
  int list_error = 0;        // why PHONE.DAT could not be opened (a file layer error)
  size_t list_tail = 0;      // bytes after PHONE.DAT's last whole record, which hold no contact
  int16_t com_index = -1;    // the port the program paged on, -1 when it opened none
};

// Whether the contact stored as `stored` is the one named `wanted` (both code page 437): letters
// in either case, trailing blanks ignored.
bool same_contact_name(const std::string& stored, const std::string& wanted);

// The digits prompt's field has this many positions.
inline constexpr size_t PAGE_DIGITS_WIDTH = 15;

// The prompt takes printable characters only, as many as its field has positions.
bool digits_can_be_typed(const std::string& digits);

// The program, for pc::run_program; `report` is filled as it runs.
pc::ProgramEntry scripted_page(PageArguments arguments, PageReport& report);
