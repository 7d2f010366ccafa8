#include "editor/editor.h"

editor_option_words editor_options;
editor_application_tables editor_tables;
editor_state_record editor_state;

char dial_name[15];
char dial_number[35];
char dial_wait[2];
char dial_digits[15];

const char* const editor_error_text[10] = {
    "RECORD LENGTH > 1000",
    "ROW < 0",
    "ROW > 23",
    "COL < 0",
    "COL > 79",
    "OUT OF MEMORY FOR MALLOC",
    "MORE THAN 36 FIELDS (0-35)",
    "A FIELD LENGTH > 255",
    "ERROR IN CREATING FILE",
    "WINDOW HAS TO BE AT LEAST 6 ROWS HIGH",
};

void default_field_hook(char*) {}

editor_application_tables::editor_application_tables() : page_call(nullptr) {
  for (int i = 0; i < FIELD_TABLE_SIZE; ++i) {
    field_enter_hook[i] = default_field_hook;
    field_leave_hook[i] = default_field_hook;
    field_picture[i] = "";
  }
}

void editor_reset() {
  editor_options = editor_option_words{};
  editor_tables = editor_application_tables{};
  editor_state = editor_state_record{};
}
