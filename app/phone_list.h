// The phone list: PHONE.DAT's four columns described to the record editor, the editor run on it,
// and the file sorted by name afterwards.
#pragma once

void edit_phone_list();
// The leave hook of every column: letters a to z become A to Z in place.
void uppercase_field(char* text);
