// The phone list: PHONE.DAT's four columns described to the record editor, the editor run on the
// lower part of the screen, and the file sorted by name once the user has left it.
#include "app/phone_list.h"

#include <algorithm>
#include <cstring>

#include "app/paging_call.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "platform/record_sort.h"
#include "window/window.h"

namespace {

// Edits the phone file through the record editor and reads the same file for programs that need no
// screen. Both paths take the record layout from one column table, so their widths agree. Editing
// ends with a sort of the file in place, while reading leaves the file as it is.
constexpr char PHONE_FILE[] = "PHONE.DAT";
// Position and width are repeated here, so they must follow any change to the first column.
constexpr char SORT_BY_NAME[] = "S(1,15,C,A)";  // the 15 characters of "Name", ascending

struct Column {
  const char* name;
  int16_t width;
};
constexpr Column COLUMNS[] = {
    {"Name", 15},
    {"Number to Dial", 35},
    {"Wait Secs.", 2},
    {"Numbers to send", 15},
};
constexpr int COLUMN_COUNT = sizeof COLUMNS / sizeof COLUMNS[0];

constexpr int record_data_length() {
  int length = 0;
  for (const Column& column : COLUMNS) length += column.width;
  return length;
}
constexpr int RECORD_DATA = record_data_length();  // no commas between the columns
constexpr int RECORD_LENGTH = RECORD_DATA + 2;     // and CR LF
// The header adds up the widths separately: 15 + 35 + 2 + 15 + 2 = 69. Changing a width in one
// place only stops the build.
static_assert(RECORD_LENGTH == PHONE_RECORD_LENGTH);

void describe_columns(field_def (&table)[FIELD_TABLE_SIZE]) {
  std::memset(table, 0, sizeof table);
  for (int i = 0; i < COLUMN_COUNT; ++i) {
    field_def& column = table[i];
    column.fg = 15;
    column.bg = 4;
    column.hidden = 0;
    column.no_edit = 0;
    // The hooks and pictures lie outside the table, matched to its columns by index.
    field_enter_hook[i] = default_field_hook;
    field_leave_hook[i] = uppercase_field;
    field_picture[i] = "";
    std::strcpy(column.name, COLUMNS[i].name);
    column.width = COLUMNS[i].width;
    column.type = 'C';
  }
  table[COLUMN_COUNT].name[0] = '\0';
}

}  // namespace

void uppercase_field(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

void edit_phone_list() {
  field_def table[FIELD_TABLE_SIZE];
  describe_columns(table);
  opt_skip_blank = 1;
  opt_max_records = 2;
  editor_tables.page_call = page_contact;
  // After an editor error the sort is skipped.
  if (edit_file(9, 0, 22, 79, 0, PHONE_FILE, table) != 0) {
    error_popup(editor_error_text[editor_state.error_no]);
    return;
  }
  uint32_t count = 0;
  int16_t return_code = 0;
  record_sort(PHONE_FILE, PHONE_FILE, SORT_BY_NAME, &count, &return_code);
  if (return_code != 0) error_popup("ERROR sorting PHONE.DAT");
}

// Contacts are appended to what the vector already holds.
bool read_phone_contacts(std::vector<phone_contact>& contacts, size_t& tail) {
  tail = 0;
  DosFile* file = file_open(PHONE_FILE, "rb");
  if (!file) return false;
  char record[RECORD_LENGTH];
  while (true) {
    const size_t got = file_read(record, RECORD_LENGTH, file);
    // A short read ends the loop: a file of 140 bytes gives two records and a tail of 2.
    if (got != RECORD_LENGTH) {
      tail = got;
      break;
    }
    if (row_is_empty(record)) continue;
    normalise_record_bytes(record, RECORD_DATA);
    // CR LF is left out of this test, as it would never be blank.
    if (std::all_of(record, record + RECORD_DATA, [](char c) { return c == ' '; })) continue;
    std::string columns[COLUMN_COUNT];
    int start = 0;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
      // The columns start at offsets 0, 15, 50 and 52.
      columns[i].assign(record + start, COLUMNS[i].width);
      start += COLUMNS[i].width;
    }
    contacts.push_back({columns[0], columns[1], columns[2], columns[3]});
  }
  file_close(file);
  return true;
}
