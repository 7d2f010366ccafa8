// Ctrl-Break over unsaved edits: the first one says how to save or leave, the second leaves.
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"

namespace {

constexpr char BREAK_NOTICE[] =
    " CHANGES NOT SAVED:  Esc SAVES AND LEAVES,  Ctrl-C AGAIN LEAVES WITHOUT SAVING";

// What is being typed into a field and not yet in its row.
bool field_edit_pending() {
  const auto& e = editor_state;
  if (!e.field_editing) return false;
  const char* row = current_row();
  const int16_t offset = field_offset(static_cast<int16_t>(e.cur_field));
  const int16_t length = data_width(static_cast<int16_t>(e.cur_field));
  if (!row || length <= 0) return false;
  const char* stored = row_is_empty(row) ? e.blank_record + offset : row + offset;
  return std::memcmp(e.edit_buf, stored, static_cast<size_t>(length)) != 0;
}

}  // namespace

bool editor_takes_break() {
  auto& e = editor_state;
  if (!e.rec_file || e.in_page_call || e.break_told) return false;
  if (!field_edit_pending() && !save_would_change_file()) return false;
  e.break_told = true;
  show_on_status_line(BREAK_NOTICE);
  return true;
}
