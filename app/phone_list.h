// The phone list: PHONE.DAT's four columns described to the record editor, the editor run on it,
// and the file sorted by name afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

void edit_phone_list();
// The leave hook of every column: letters a to z become A to Z in place.
void uppercase_field(char* text);

// One contact of PHONE.DAT: its four columns as the editor shows them, each blank-padded to its
// width (15, 35, 2 and 15 characters).
struct phone_contact {
  std::string name;
  std::string number;
  std::string wait;
  std::string digits;
};
// PHONE.DAT's records are their columns and CR LF, this many bytes each.
inline constexpr size_t PHONE_RECORD_LENGTH = 15 + 35 + 2 + 15 + 2;
// Reads PHONE.DAT's contacts in file order and changes nothing. A record the editor holds as no
// record, or one of blanks only, is no contact. `tail` is set to how many bytes the file has
// after its last whole record, which are no contact. False when the file cannot be opened.
bool read_phone_contacts(std::vector<phone_contact>& contacts, size_t& tail);
