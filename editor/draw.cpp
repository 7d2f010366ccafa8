// The editor window on the screen: the frame, the three heading lines, the data rows with their
// separators and filler, and the status line with the record counter on row 24.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/video.h"
#include "window/window.h"

namespace {

constexpr char SEPARATOR = '\xB3';
constexpr char RULE_SEPARATOR = '\xD8';
constexpr char RULE = '\xCD';
constexpr char FILLER = '\xCE';
constexpr char FRAME_TOP_LEFT = '\xC9';
constexpr char FRAME_TOP_RIGHT = '\xBB';
constexpr char FRAME_BOTTOM_LEFT = '\xC8';
constexpr char FRAME_BOTTOM_RIGHT = '\xBC';
constexpr char FRAME_SIDE = '\xBA';
constexpr int16_t STATUS_ROW = 24;
constexpr int16_t COUNTER_COLUMN = 64;
// The furthest left the longest counter, 4294967295/4294967295, reaches.
constexpr int16_t COUNTER_FROM = SCREEN_COLUMNS - 21;
constexpr char STATUS_LINE[] =
    " HIT (F1) FOR HELP ON EDITING KEYS  (F9) CALL       (F2) print                  ";
// The text must cover row 24 from edge to edge, since nothing else blanks that row here; sizeof
// counts the closing NUL, hence the minus one.
static_assert(sizeof STATUS_LINE - 1 == SCREEN_COLUMNS);

// put_text cuts the buffer it is given, so it always gets a copy: on the stack, as the window is
// drawn again at most keys and a text longer than a row is rare.
void show(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text) {
  char line[SCREEN_COLUMNS + 1];
  if (text.size() < sizeof line) {
    text.copy(line, text.size());
    put_text(line, row, column, fg, bg, static_cast<int16_t>(text.size()));
    return;
  }
  std::string copy(text);
  put_text(copy.data(), row, column, fg, bg, static_cast<int16_t>(copy.size()));
}

void show_in_frame_colours(int16_t row, int16_t column, std::string_view text) {
  show(row, column, editor_state.frame_fg, opt_frame_bg, text);
}

// Both edges count as inside columns, hence the plus one: 1 to 78 gives 78.
int16_t inside_width() {
  return static_cast<int16_t>(editor_state.right_x - editor_state.left_x + 1);
}

// The three heading lines of the fields laid out, before scrolling and cutting.
struct HeadingLines {
  std::string no_edit;
  std::string names;
  std::string rule;
};

// Each shown field adds its width and one separator to every line, and hidden fields add nothing.
// The names line pads to the data width and lets a longer name stand whole, so it lines up with
// the other two when column_width is the longer of name and data.
HeadingLines build_headings() {
  const auto& e = editor_state;
  HeadingLines lines;
  for (int16_t i = e.first_shown_field; i <= e.last_shown_field; ++i) {
    if (e.field_hidden[i] == 1) continue;
    const int16_t width = column_width(i);
    const int16_t data = data_width(i);
    // A width of 4 leaves "NO E"; a width of 10 gets the whole text and three blanks.
    if (e.field_no_edit[i] == 1) {
      lines.no_edit +=
          std::string("NO EDIT").substr(0, static_cast<size_t>(std::min<int>(width, 7)));
      if (width > 7) lines.no_edit.append(static_cast<size_t>(width - 7), ' ');
    } else {
      lines.no_edit.append(static_cast<size_t>(std::max<int>(width, 0)), ' ');
    }
    lines.no_edit += SEPARATOR;
    const std::string name = e.field_name[i] ? e.field_name[i] : "";
    lines.names += name;
    // The comparison is made in int first because the subtraction is unsigned and would wrap to a
    // huge count for a name longer than its data.
    if (static_cast<int>(name.size()) < data) lines.names.append(data - name.size(), ' ');
    lines.names += SEPARATOR;
    lines.rule.append(static_cast<size_t>(std::max<int>(width, 0)), RULE);
    lines.rule += RULE_SEPARATOR;
  }
  return lines;
}

// `line` from position `scroll`, exactly the frame's inside width, filled with `fill`.
std::string visible_part(const std::string& line, int16_t scroll, char fill) {
  const size_t width = static_cast<size_t>(std::max<int>(inside_width(), 0));
  // Clamped to the line's length because substr throws when it starts past the end. With 100
  // characters, scroll 30 and a width of 78, 70 characters remain and 8 of `fill` follow.
  const size_t from = std::min(line.size(), static_cast<size_t>(std::max<int>(scroll, 0)));
  std::string part = line.substr(from, width);
  part.append(width - part.size(), fill);
  return part;
}

// One field's cell: its data characters, blanks up to the heading's length, the separator.
std::string cell_text(const char* source, int offset, int16_t field) {
  const int16_t data = data_width(field);
  std::string cell(source + offset, source + offset + std::max<int>(data, 0));
  // The text is later printed as a NUL-terminated string, so a NUL inside the record would cut the
  // cell short.
  std::replace(cell.begin(), cell.end(), '\0', ' ');
  // Relies on column_width being at least the data width; a negative difference would become an
  // enormous size_t.
  cell.append(static_cast<size_t>(column_width(field) - static_cast<int>(cell.size())), ' ');
  cell += SEPARATOR;
  return cell;
}

// What stays the same for all rows of one draw_rows call. `edit_field` counts from 1, with 0 for
// no editing, while `edit_row` is an index into the window's rows from 0.
struct RowDrawing {
  int16_t scroll;
  int16_t length;
  int16_t edit_field;
  int16_t edit_row;
  int16_t edit_origin;
};

void draw_cell(const RowDrawing& drawing, int16_t row_index, int16_t screen_row, int16_t x,
               int16_t field, std::string_view text, bool swapped) {
  const auto& e = editor_state;
  const auto [fg, bg] = field_colours(field, swapped);
  if (drawing.edit_field > 0 && row_index == drawing.edit_row) {
    const int into = e.cur_field_x - drawing.edit_origin;
    const size_t plain = static_cast<size_t>(std::max(into, 0));
    const size_t from = std::min(text.size(), static_cast<size_t>(std::max(into - 1, 0)));
    show(screen_row, x, fg, bg, text.substr(0, plain));
    show(screen_row, static_cast<int16_t>(x + from), opt_cur_fg, opt_cur_bg, text.substr(from));
    return;
  }
  show(screen_row, x, fg, bg, text);
}

void draw_row(const RowDrawing& drawing, int16_t row_index, int16_t screen_row, bool swapped) {
  const auto& e = editor_state;
  const char* row = e.sa[row_index];
  const char* source = (!row || row_is_empty(row)) ? e.blank_record : row;
  int offset = field_offset(e.first_shown_field);
  int16_t x = e.first_field_x;
  for (int16_t i = e.first_shown_field; i <= e.last_shown_field; ++i) {
    if (e.field_hidden[i] == 1) {
      offset += e.field_width[i];
      continue;
    }
    const std::string cell = cell_text(source, offset, i);
    // The cell's characters up to `end`, from `scroll` on.
    const int end = drawing.length != 0
                        ? drawing.length
                        : std::min<int>(static_cast<int>(cell.size()) - 1, e.right_x - x + 1);
    const int scroll = std::max<int>(drawing.scroll, 0);
    const std::string_view part =
        std::string_view(cell).substr(std::min(cell.size(), static_cast<size_t>(scroll)),
                                      static_cast<size_t>(std::max(end - scroll, 0)));
    draw_cell(drawing, row_index, screen_row, x, i, part, swapped);
    x = static_cast<int16_t>(x + column_width(i) + 1);
    if (x > e.right_x) break;
    show_in_frame_colours(screen_row, static_cast<int16_t>(x - 1), std::string_view(&SEPARATOR, 1));
    offset += e.field_width[i];
  }
  if (x <= e.right_x) {
    show_in_frame_colours(screen_row, x,
                          std::string(static_cast<size_t>(e.right_x - x + 1), FILLER));
  }
}

// The text being typed goes into the row before the row is drawn: all of the field, so that the
// window shows what the field holds; a NUL that Delete left shows as the blank it will become.
void take_edit_text(int16_t edit_field, int16_t edit_row) {
  auto& e = editor_state;
  if (edit_row < 0 || edit_row >= e.window_rows || !e.sa[edit_row]) return;
  const int16_t field = static_cast<int16_t>(edit_field - 1);
  // Bounded by the field's width so that a longer edit text cannot run into the next field's
  // bytes.
  const int count = std::min<int>(e.edit_len, data_width(field));
  char* to = e.sa[edit_row] + field_offset(field);
  for (int i = 0; i < count; ++i) to[i] = e.edit_buf[i] == '\0' ? ' ' : e.edit_buf[i];
}

}  // namespace

ColourPair field_colours(int16_t field, bool swapped) {
  const auto& e = editor_state;
  if (!swapped) return {e.field_fg[field], e.field_bg[field]};
  // A text-mode background has three colour bits, so the bright bit is dropped: 14 on 1 becomes 1
  // on 6.
  return {e.field_bg[field], static_cast<int16_t>(e.field_fg[field] & 7)};
}

// Writes a NUL at text[length], so the buffer must be writable and hold at least length + 1 bytes.
// A negative length prints an empty text.
void put_text(char* text, int16_t row, int16_t column, int16_t fg, int16_t bg, int16_t length) {
  text[std::max<int16_t>(length, 0)] = '\0';
  print_at(row, column, colour_attribute(fg, bg), text);
}

void draw_frame(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const size_t rule = static_cast<size_t>(std::max(right - left - 1, 0));
  show_in_frame_colours(top, left, FRAME_TOP_LEFT + std::string(rule, RULE) + FRAME_TOP_RIGHT);
  show_in_frame_colours(bottom, left,
                        FRAME_BOTTOM_LEFT + std::string(rule, RULE) + FRAME_BOTTOM_RIGHT);
  for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
    show_in_frame_colours(row, left, std::string(1, FRAME_SIDE));
    show_in_frame_colours(row, right, std::string(1, FRAME_SIDE));
  }
}

void draw_headings(int16_t scroll) {
  const auto& e = editor_state;
  const HeadingLines lines = build_headings();
  show_in_frame_colours(static_cast<int16_t>(e.top_row + 1), e.first_field_x,
                        visible_part(lines.no_edit, scroll, ' '));
  show_in_frame_colours(static_cast<int16_t>(e.top_row + 2), e.first_field_x,
                        visible_part(lines.names, scroll, ' '));
  show_in_frame_colours(static_cast<int16_t>(e.top_row + 3), e.first_field_x,
                        visible_part(lines.rule, scroll, RULE));
  draw_status_line();
}

void draw_status_line() {
  show_in_frame_colours(STATUS_ROW, 0, STATUS_LINE);
  draw_counter();
}

void show_on_status_line(const char* text) {
  std::string line = text;
  line.resize(SCREEN_COLUMNS, ' ');
  show_in_frame_colours(STATUS_ROW, 0, line);
}

void draw_counter() {
  const auto& e = editor_state;
  const auto record = static_cast<unsigned long>(e.cur_record);
  const auto count = static_cast<unsigned long>(e.record_count);
  char text[32];
  std::snprintf(text, sizeof text, "%7lu/%-7lu", record, count);
  std::string counter = text;
  // Numbers of eight digits and more: closed up and ended at the last column, over the status
  // line's blanks (and for the longest the end of its last word), so that both stay whole.
  size_t at = COUNTER_COLUMN;
  if (at + counter.size() > SCREEN_COLUMNS) {
    std::snprintf(text, sizeof text, "%lu/%lu", record, count);
    counter = text;
    at = SCREEN_COLUMNS - counter.size();
  }
  // The status line under the counter is drawn with it, so a shorter one leaves nothing behind.
  std::string line = STATUS_LINE;
  line.replace(at, counter.size(), counter);
  show_in_frame_colours(STATUS_ROW, COUNTER_FROM, line.substr(COUNTER_FROM));
}

void draw_rows(int16_t scroll, int16_t length, int16_t edit_field, int16_t edit_row,
               int16_t edit_origin, int16_t first_row, int16_t last_row) {
  const auto& e = editor_state;
  // Comes before the loop because draw_row reads the window's rows, not the edit buffer.
  if (edit_field > 0) take_edit_text(edit_field, edit_row);
  int16_t screen_row = 0;
  // A last_row of -1 means through the window's end, starting at the first data row. Otherwise
  // drawing starts at the cursor's screen row, so first_row has to be the row shown there.
  if (last_row == -1) {
    last_row = static_cast<int16_t>(e.window_rows - 1);
    screen_row = static_cast<int16_t>(first_data_row() - 1);  // 0-based
  } else {
    screen_row = static_cast<int16_t>(e.cur_screen_row - 1);
  }
  // With zebra at 1 the parity of first_row sets the colours, so row 3 redrawn alone is swapped
  // just as it is when drawing from row 0.
  bool swapped = opt_zebra == 1 && (first_row & 1) != 0;
  const RowDrawing drawing{scroll, length, edit_field, edit_row, edit_origin};
  for (int16_t row_index = std::max<int16_t>(first_row, 0);
       row_index <= last_row && row_index < e.window_rows; ++row_index) {
    draw_row(drawing, row_index, screen_row++, swapped);
    if (opt_zebra != 0) swapped = !swapped;
  }
  draw_counter();
}

void draw_all_rows() {
  draw_rows(0, 0, 0, 0, 0, 0, -1);
}

// Leaves the frame alone; draw_frame has to be called separately where that is needed.
void draw_window() {
  draw_headings(0);
  draw_all_rows();
}
