#include "host/terminal/terminal_writer.h"

#include <cwchar>
#include <map>
#include <optional>
#include <vector>

#include "platform/cp437.h"

namespace host {

namespace {

// A terminal that takes ECMA-48 colours takes the codes that end one attribute too.
constexpr const char* BOLD_OFF = "22";
constexpr const char* UNDERLINE_OFF = "24";
constexpr const char* BLINK_OFF = "25";
constexpr const char* REVERSE_OFF = "27";

void keep_shorter(std::string& best, const std::optional<std::string>& candidate) {
  if (candidate && candidate->size() < best.size()) best = *candidate;
}

std::optional<std::string> joined(const std::optional<std::string>& a,
                                  const std::optional<std::string>& b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

// `count` steps: the one-step string repeated or the counted one, whichever is shorter.
std::optional<std::string> steps(const std::string& one, const std::string& counted, int count) {
  std::optional<std::string> best;
  if (!counted.empty()) best = counted;
  if (!one.empty() && (!best || one.size() * static_cast<size_t>(count) < best->size())) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += one;
    best = repeated;
  }
  return best;
}

bool one_column(const CellLook& look) {
  return look.glyph < 0x80 || wcwidth(static_cast<wchar_t>(look.glyph)) == 1;
}

bool shows_nothing(const CellLook& look) {
  return look.glyph == U' ' && !look.line_drawing && !look.underline && !look.reverse;
}

}  // namespace

TerminalWriter::Pen TerminalWriter::pen_of(const CellLook& look) {
  return {look.foreground, look.background, look.bold,        look.underline,
          look.blink,      look.reverse,    look.line_drawing};
}

// A look reduced to what shows: a blank shows only its background.
CellLook TerminalWriter::visible(const CellLook& look) {
  CellLook v = look;
  if (shows_nothing(v)) {
    v.foreground = NO_COLOUR;
    v.bold = false;
    v.blink = false;
  }
  return v;
}

void TerminalWriter::reset(int rows, int columns) {
  state_ = State{};
  cursor_shown_ = -1;
  out_.clear();
  resize(rows, columns);
}

void TerminalWriter::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  cleared_ = false;
  state_.cursor_known = false;
  state_.wrap_pending = false;
  state_.saved_row = -1;  // a terminal may move its saved cursor as it resizes
  last_far_ = -1;
}

std::string TerminalWriter::take() {
  std::string bytes;
  bytes.swap(out_);
  return bytes;
}

bool TerminalWriter::last_cell(int row, int column) const {
  return row == rows_ - 1 && column == columns_ - 1 && terminal_.auto_margins &&
         !terminal_.late_wrap;
}

void TerminalWriter::clear_screen(const Looks& looks) {
  State& s = state_;
  const bool in_colour =
      terminal_.erase_colour && terminal_.colours > 0 && rows_ == ROWS && columns_ == COLUMNS;
  // Erased in the background most blanks want, those blanks need no writing.
  std::map<int16_t, int> blanks;
  if (in_colour) {
    for (const CellLook& look : looks) {
      if (shows_nothing(look) && look.background != NO_COLOUR) ++blanks[look.background];
    }
  }
  if (!blanks.empty()) {
    Pen pen;
    int most = 0;
    for (const auto& [background, count] : blanks) {
      if (count > most) {
        most = count;
        pen.background = background;
      }
    }
    // The foreground most cells of that background want, so that the first writes need none.
    std::map<int16_t, int> foregrounds;
    for (const CellLook& look : looks) {
      if (look.background == pen.background) ++foregrounds[look.foreground];
    }
    most = 0;
    for (const auto& [foreground, count] : foregrounds) {
      if (count > most && foreground != NO_COLOUR) {
        most = count;
        pen.foreground = foreground;
      }
    }
    pen.line_drawing = s.pen.line_drawing;
    set_pen(s, pen, out_);
  } else {
    out_ += terminal_.attributes_off;
    const std::string& off = terminal_.line_drawing_off;
    if (!off.empty() && terminal_.attributes_off.find(off) == std::string::npos &&
        (s.pen.line_drawing || !s.line_drawing_known)) {
      out_ += off;
    }
    s.pen = Pen{};
    s.pen_known = true;
    s.line_drawing_known = true;
  }
  out_ += terminal_.clear;
  CellLook blank;
  blank.foreground = s.pen.foreground;
  blank.background = s.pen.background;
  shown_.fill(blank);
  known_.fill(true);
  s.row = 0;
  s.column = 0;
  s.cursor_known = true;
  s.wrap_pending = false;
  cleared_ = true;
}

void TerminalWriter::show(const Looks& looks) {
  if (!cleared_) clear_screen(looks);
  const std::optional<Moved> moved = rows_moved(looks);
  if (!moved) {
    write_rows(looks);
    return;
  }
  // Rows that moved, scrolled within a region of their own where that and the rest are shorter.
  const Kept before = kept();
  write_rows(looks);
  const Kept written = kept();
  const size_t written_weight = weight_with_cursor();
  go_back(before);
  scroll(*moved);
  write_rows(looks);
  if (weight_with_cursor() >= written_weight) go_back(written);
}

// The bytes so far and those of the cursor's move to where the frame wants it, if it is shown.
size_t TerminalWriter::weight_with_cursor() const {
  if (cursor_target_ < 0) return out_.size();
  State s = state_;
  const int row = cursor_target_ / COLUMNS;
  for (int c = 0; c < COLUMNS; ++c) {
    s.shown[c] = shown_[row * COLUMNS + c];
    s.known[c] = known_[row * COLUMNS + c];
  }
  std::string move;
  move_to(s, row, cursor_target_ % COLUMNS, move);
  return out_.size() + move.size();
}

void TerminalWriter::write_rows(const Looks& looks) {
  const int rows = rows_ < ROWS ? rows_ : ROWS;
  for (int r = 0; r < rows; ++r) write_row(r, looks.data() + r * COLUMNS);
}

// Whether row `row` of `looks` is what the terminal shows in row `shown_row`.
bool TerminalWriter::row_was(const Looks& looks, int row, int shown_row) const {
  for (int c = 0; c < COLUMNS; ++c) {
    const int i = shown_row * COLUMNS + c;
    if (!known_[i] || visible(shown_[i]) != visible(looks[row * COLUMNS + c])) return false;
  }
  return true;
}

// The run of rows that want what other rows show, all moved by the same distance, with the most
// rows not already right.
std::optional<TerminalWriter::Moved> TerminalWriter::rows_moved(const Looks& looks) const {
  if (!cleared_ || rows_ != ROWS || columns_ != COLUMNS || terminal_.scroll_forward.empty() ||
      terminal_.reverse_index.empty() || terminal_.scroll_region[ROWS - 1].empty()) {
    return std::nullopt;
  }
  std::array<bool, ROWS> right{};
  for (int r = 0; r < ROWS; ++r) right[r] = row_was(looks, r, r);
  std::optional<Moved> best;
  int best_gain = 0;
  for (int by = -(ROWS - 2); by <= ROWS - 2; ++by) {
    if (by == 0) continue;
    int run = 0;
    int gain = 0;
    for (int r = 0; r <= ROWS; ++r) {
      const bool was = r < ROWS && r + by >= 0 && r + by < ROWS && row_was(looks, r, r + by);
      if (was) {
        ++run;
        gain += !right[r];
        continue;
      }
      if (run > 0 && gain > best_gain) {
        const int first = r - run;
        const int last = r - 1;
        best_gain = gain;
        best = by > 0 ? Moved{first, last + by, by} : Moved{first + by, last, by};
      }
      run = 0;
      gain = 0;
    }
  }
  return best;
}

// Scrolls rows top..bottom within a region set for them, then sets the region back to the whole
// screen; the terminal homes its cursor on each change of region.
void TerminalWriter::scroll(const Moved& moved) {
  State& s = state_;
  // The rows that come in are erased with the pen's colours, and on some terminals with its
  // attributes as well: they come in under a pen of colours alone.
  Pen plain;
  if (s.pen_known) {
    plain.foreground = s.pen.foreground;
    plain.background = s.pen.background;
  }
  plain.line_drawing = s.pen.line_drawing;
  set_pen(s, plain, out_);
  out_ += terminal_.scroll_region[moved.top * ROWS + moved.bottom];
  const int steps = moved.by > 0 ? moved.by : -moved.by;
  out_ += terminal_.address[(moved.by > 0 ? moved.bottom : moved.top) * COLUMNS];
  for (int i = 0; i < steps; ++i) {
    out_ += moved.by > 0 ? terminal_.scroll_forward : terminal_.reverse_index;
  }
  out_ += terminal_.scroll_region[ROWS - 1];
  s.cursor_known = false;
  s.wrap_pending = false;
  // The rows that came in are blanks in the pen's background where erasing takes it; where it
  // does not, in the terminal's own, which may be any colour.
  const bool blank_known = terminal_.colours == 0 || terminal_.erase_colour;
  CellLook blank;
  blank.foreground = blank.background = NO_COLOUR;
  if (terminal_.colours > 0) {
    blank.foreground = s.pen.foreground;
    blank.background = s.pen.background;
  }
  std::array<CellLook, ROWS* COLUMNS> shown = shown_;
  std::array<bool, ROWS* COLUMNS> known = known_;
  for (int r = moved.top; r <= moved.bottom; ++r) {
    const int from = r + moved.by;
    const bool inside = from >= moved.top && from <= moved.bottom;
    for (int c = 0; c < COLUMNS; ++c) {
      shown[r * COLUMNS + c] = inside ? shown_[from * COLUMNS + c] : blank;
      known[r * COLUMNS + c] = inside ? known_[from * COLUMNS + c] : blank_known;
    }
  }
  shown_ = shown;
  known_ = known;
}

bool TerminalWriter::needs_writing(const State& s, const CellLook* wanted, int column) const {
  return !s.known[column] || visible(s.shown[column]) != visible(wanted[column]);
}

void TerminalWriter::write_row(int row, const CellLook* wanted) {
  State s = state_;
  for (int c = 0; c < COLUMNS; ++c) {
    s.shown[c] = shown_[row * COLUMNS + c];
    s.known[c] = known_[row * COLUMNS + c];
  }
  const int columns = columns_ < COLUMNS ? columns_ : COLUMNS;
  int first = -1;
  int last = -1;
  for (int c = 0; c < columns; ++c) {
    if (!needs_writing(s, wanted, c)) continue;
    if (first < 0) first = c;
    last = c;
  }
  if (first < 0) return;

  State best_state = s;
  std::string best;
  write_cells(best_state, row, wanted, first, last, best);
  // The row's blank end, erased in one go where the terminal erases in the current background.
  const bool can_erase = !terminal_.clear_to_end.empty() && columns_ == COLUMNS &&
                         (terminal_.erase_colour || terminal_.colours == 0);
  int tail = columns;
  while (can_erase && tail > 0 && shows_nothing(wanted[tail - 1]) &&
         visible(wanted[tail - 1]) == visible(wanted[columns - 1])) {
    --tail;
  }
  if (tail < columns && last >= tail) {
    State erased_state = s;
    std::string erased;
    if (first < tail)
      write_cells(erased_state, row, wanted, first, std::min(last, tail - 1), erased);
    erase_tail(erased_state, row, wanted[columns - 1], tail, erased);
    if (erased.size() < best.size()) {
      best = erased;
      best_state = erased_state;
    }
  }
  if (can_erase) {
    State under_state = s;
    std::string under;
    if (write_over_erased(under_state, row, wanted, first, under) && under.size() < best.size()) {
      best = under;
      best_state = under_state;
    }
  }
  out_ += best;
  state_ = best_state;
  for (int c = 0; c < COLUMNS; ++c) {
    shown_[row * COLUMNS + c] = best_state.shown[c];
    known_[row * COLUMNS + c] = best_state.known[c];
  }
}

// The row from `first` on erased in the background most of its blanks to write want, and the
// cells that are not such blanks written over it: shorter where blanks of one colour lie between
// other cells (a table's empty rows). False where some cell could not be written so.
bool TerminalWriter::write_over_erased(State& s, int row, const CellLook* wanted, int first,
                                       std::string& out) const {
  const int columns = columns_ < COLUMNS ? columns_ : COLUMNS;
  std::map<int16_t, int> blanks;
  for (int c = first; c < columns; ++c) {
    if (shows_nothing(wanted[c]) && needs_writing(s, wanted, c)) ++blanks[wanted[c].background];
  }
  if (blanks.empty()) return false;
  int16_t background = NO_COLOUR;
  int most = 0;
  for (const auto& [colour, count] : blanks) {
    if (count > most) {
      most = count;
      background = colour;
    }
  }
  int blank = first;
  while (!shows_nothing(wanted[blank]) || wanted[blank].background != background) ++blank;
  erase_tail(s, row, wanted[blank], first, out);
  write_cells(s, row, wanted, first, columns - 1, out);
  for (int c = first; c < columns; ++c) {
    if (needs_writing(s, wanted, c)) return false;
  }
  return true;
}

void TerminalWriter::write_cells(State& s, int row, const CellLook* wanted, int from, int to,
                                 std::string& out) const {
  for (int c = from; c <= to;) {
    if (!needs_writing(s, wanted, c) || !writable(row, c)) {
      ++c;
      continue;
    }
    // The run of cells that want the look of `c`, and the last of them that needs writing.
    int start = c;
    while (start > 0 && wanted[start - 1] == wanted[c]) --start;
    int last = c;
    for (int k = c + 1; k <= to && wanted[k] == wanted[c]; ++k) {
      if (needs_writing(s, wanted, k)) last = k;
    }
    // Each way of writing the run is weighed with the move to the next cell to write, since
    // erasing leaves the cursor where it was; the move itself is left to that cell's turn.
    int next = last + 1;
    while (next <= to && (!needs_writing(s, wanted, next) || !writable(row, next))) ++next;
    const auto weight = [&](const State& state, const std::string& bytes) {
      if (next > to) return bytes.size();
      State moved = state;
      std::string move;
      move_to(moved, row, next, move);
      return bytes.size() + move.size();
    };
    State best_state = s;
    std::string best;
    write_run(best_state, row, wanted, c, last, best);
    size_t best_weight = weight(best_state, best);
    const auto keep_if_shorter = [&](State& tried_state, std::string& tried) {
      const size_t tried_weight = weight(tried_state, tried);
      if (tried_weight < best_weight) {
        best.swap(tried);
        best_state = tried_state;
        best_weight = tried_weight;
      }
    };
    // A repeat begun earlier, over cells that already show the glyph, can be shorter than the
    // move over them: from the run's start, or from the cursor where it is within the run.
    const int cursor = s.cursor_known && s.row == row ? s.column : -1;
    for (const int begin : {start, cursor}) {
      if (begin < start || begin >= c || !repeatable(wanted[c])) continue;
      State tried_state = s;
      std::string tried;
      write_run(tried_state, row, wanted, begin, last, tried);
      keep_if_shorter(tried_state, tried);
    }
    // Blanks of one background may be erased where the terminal erases in the background.
    if (erases_characters() && shows_nothing(wanted[c])) {
      State tried_state = s;
      std::string tried;
      erase_characters(tried_state, row, wanted[c], c, last - c + 1, tried);
      keep_if_shorter(tried_state, tried);
    }
    out += best;
    s = best_state;
    c = last + 1;
  }
}

// Writes cell `first`, and then every cell up to `last` that needs writing.
void TerminalWriter::write_run(State& s, int row, const CellLook* wanted, int first, int last,
                               std::string& out) const {
  for (int c = first; c <= last;) {
    if (c > first && (!needs_writing(s, wanted, c) || !writable(row, c))) {
      ++c;
      continue;
    }
    move_to(s, row, c, out);
    set_pen(s, pen_for(s, wanted[c]), out);
    if (row * COLUMNS + c == save_at_) save_cursor(s, out);
    c += write_glyphs(s, row, wanted, c, last, out);
  }
}

// The last cell of a terminal that scrolls on writing there is written only with the margins off.
bool TerminalWriter::writable(int row, int column) const {
  return !last_cell(row, column) ||
         (!terminal_.margins_off.empty() && !terminal_.margins_on.empty());
}

// The pen that writes `look`: a blank shows only its background, so the rest of the pen may stay.
TerminalWriter::Pen TerminalWriter::pen_for(const State& s, const CellLook& look) const {
  Pen pen = pen_of(look);
  if (shows_nothing(look) && s.pen_known && s.pen.foreground != NO_COLOUR) {
    pen.foreground = s.pen.foreground;
    pen.bold = s.pen.bold;
    pen.blink = s.pen.blink;
  }
  return pen;
}

// Writes the glyph of cell `from`, repeated over the cells after it up to `to` that want the same
// where a repeat is shorter; returns how many cells were written.
int TerminalWriter::write_glyphs(State& s, int row, const CellLook* wanted, int from, int to,
                                 std::string& out) const {
  const CellLook& look = wanted[from];
  const std::string glyph = glyph_bytes(look);
  const bool guard = last_cell(row, from);
  if (guard) out += terminal_.margins_off;
  out += glyph;
  const int repeats = guard ? 0 : repeat_count(s, row, wanted, from, to, glyph.size());
  if (repeats > 0) out += "\033[" + std::to_string(repeats) + "b";
  if (guard) out += terminal_.margins_on;
  const int written = 1 + repeats;
  for (int c = from; c < from + written; ++c) {
    s.shown[c] = look;
    s.known[c] = true;
  }
  after_glyphs(s, look, from + written);
  return written;
}

// A glyph of more than one byte is repeated only where the terminal repeats it: some repeat
// nothing after a UTF-8 sequence.
bool TerminalWriter::repeatable(const CellLook& look) const {
  return terminal_.ecma_repeat && one_column(look) &&
         (terminal_.repeats_any_glyph || glyph_bytes(look).size() == 1);
}

// How many cells after `from`, up to `to`, are worth a repeat of its glyph: 0 where the terminal
// does not repeat or the repeat is no shorter than the glyphs.
int TerminalWriter::repeat_count(const State& s, int row, const CellLook* wanted, int from, int to,
                                 size_t glyph_size) const {
  if (!repeatable(wanted[from])) return 0;
  int repeats = 0;
  while (from + repeats + 1 <= to && wanted[from + repeats + 1] == wanted[from] &&
         !last_cell(row, from + repeats + 1)) {
    ++repeats;
  }
  while (repeats > 0 && !needs_writing(s, wanted, from + repeats)) --repeats;
  // Some terminals (libvterm) take a repeat that ends beside the last column as reaching the
  // margin: such a run's last cell is written as it is.
  if (repeats > 0 && from + repeats == columns_ - 2) --repeats;
  const size_t repeat_size = std::to_string(repeats).size() + 3;
  return repeats > 0 && repeat_size < glyph_size * static_cast<size_t>(repeats) ? repeats : 0;
}

// Where the cursor is after glyphs that end before `column`.
void TerminalWriter::after_glyphs(State& s, const CellLook& look, int column) const {
  s.column = column;
  if (!one_column(look)) {
    s.cursor_known = false;  // the terminal decides how wide the glyph is
  } else if (s.column >= columns_) {
    past_last_column(s);
  }
}

// Where the cursor is after a glyph in the last column: on a terminal with automatic margins
// and late wrap it waits there for the next glyph (a CR still finds the row); with margins and
// no late wrap it is on the next row; without margins it stays.
void TerminalWriter::past_last_column(State& s) const {
  s.column = columns_ - 1;
  if (!terminal_.auto_margins) return;
  if (!terminal_.late_wrap) {
    s.row += 1;
    s.column = 0;
    return;
  }
  s.cursor_known = false;
  s.wrap_pending = true;
}

bool TerminalWriter::erases_characters() const {
  return terminal_.ecma_erase_characters && (terminal_.erase_colour || terminal_.colours == 0);
}

// Erases `count` cells from `from` on, the cursor staying: they show `blank`'s background.
void TerminalWriter::erase_characters(State& s, int row, const CellLook& blank, int from, int count,
                                      std::string& out) const {
  move_to(s, row, from, out);
  const Pen pen = erasing_pen(s, blank);
  set_pen(s, pen, out);
  out += "\033[" + std::to_string(count) + "X";
  mark_erased(s, pen, from, from + count);
}

void TerminalWriter::erase_tail(State& s, int row, const CellLook& blank, int from,
                                std::string& out) const {
  move_to(s, row, from, out);
  const Pen pen = erasing_pen(s, blank);
  set_pen(s, pen, out);
  out += terminal_.clear_to_end;
  mark_erased(s, pen, from, COLUMNS);
}

// Erasing fills with the pen's colours alone: the foreground may stay as it is, attributes go.
TerminalWriter::Pen TerminalWriter::erasing_pen(const State& s, const CellLook& blank) const {
  Pen pen;
  pen.foreground =
      s.pen_known && s.pen.foreground != NO_COLOUR ? s.pen.foreground : blank.foreground;
  pen.background = blank.background;
  pen.line_drawing = s.pen.line_drawing;
  if (pen.background == NO_COLOUR) pen.foreground = NO_COLOUR;
  return pen;
}

void TerminalWriter::mark_erased(State& s, const Pen& pen, int from, int to) {
  CellLook erased;
  erased.foreground = pen.foreground;
  erased.background = pen.background;
  for (int c = from; c < to; ++c) {
    s.shown[c] = erased;
    s.known[c] = true;
  }
}

std::optional<std::string> TerminalWriter::vertical(int from, int to) const {
  if (from == to) return std::string();
  if (to > from) return steps(terminal_.down, terminal_.down_by[to - from], to - from);
  // A reverse index scrolls only from the top row, and the cursor is below it here.
  std::string up = terminal_.up;
  if (!terminal_.reverse_index.empty() &&
      (up.empty() || terminal_.reverse_index.size() < up.size()))
    up = terminal_.reverse_index;
  return steps(up, terminal_.up_by[from - to], from - to);
}

std::optional<std::string> TerminalWriter::horizontal(const State& s, int from, int to) const {
  if (from == to) return std::string();
  std::optional<std::string> best =
      to < from ? steps(terminal_.left, terminal_.left_by[from - to], from - to)
                : steps(terminal_.right, terminal_.right_by[to - from], to - from);
  const std::optional<std::string> through = to > from ? write_through(s, from, to) : std::nullopt;
  if (through && (!best || through->size() < best->size())) best = through;
  const std::string& absolute = terminal_.column_address[to];
  if (!absolute.empty() && (!best || absolute.size() < best->size())) best = absolute;
  return best;
}

// Writing the glyphs of cells `from` to `to` - 1 again, where they already show as the current
// pen would write them: often shorter than a cursor move over them.
std::optional<std::string> TerminalWriter::write_through(const State& s, int from, int to) const {
  if (!s.pen_known || !s.line_drawing_known) return std::nullopt;
  std::string bytes;
  for (int c = from; c < to; ++c) {
    if (!s.known[c]) return std::nullopt;
    CellLook rewritten = s.shown[c];
    const Pen pen = s.pen;
    rewritten.foreground = pen.foreground;
    rewritten.background = pen.background;
    rewritten.bold = pen.bold;
    rewritten.underline = pen.underline;
    rewritten.blink = pen.blink;
    rewritten.reverse = pen.reverse;
    if (rewritten.line_drawing != pen.line_drawing) return std::nullopt;
    if (visible(rewritten) != visible(s.shown[c])) return std::nullopt;
    if (!one_column(s.shown[c])) return std::nullopt;
    bytes += glyph_bytes(s.shown[c]);
  }
  return bytes;
}

void TerminalWriter::move_to(State& s, int row, int column, std::string& out) const {
  if (s.cursor_known && s.row == row && s.column == column) return;
  std::string best = terminal_.address[row * COLUMNS + column];
  if (s.cursor_known || s.wrap_pending) {
    const std::optional<std::string> down_or_up = vertical(s.row, row);
    if (s.cursor_known) keep_shorter(best, joined(down_or_up, horizontal(s, s.column, column)));
    keep_shorter(best,
                 joined(joined(terminal_.carriage_return, down_or_up), horizontal(s, 0, column)));
  }
  keep_shorter(best, joined(joined(terminal_.home, vertical(0, row)), horizontal(s, 0, column)));
  // Restoring the saved cursor, where the pen is the one it was saved with: so it is the same
  // whether the terminal restores the rendition too or not.
  if (s.saved_row == row && s.saved_column == column && s.pen_known && s.line_drawing_known &&
      s.pen == s.saved_pen && terminal_.restore_cursor.size() < best.size()) {
    best = terminal_.restore_cursor;
  }
  out += best;
  s.row = row;
  s.column = column;
  s.cursor_known = true;
  s.wrap_pending = false;
}

bool TerminalWriter::colour_dropped(const Pen& was, const Pen& pen) {
  return (pen.foreground == NO_COLOUR && was.foreground != NO_COLOUR) ||
         (pen.background == NO_COLOUR && was.background != NO_COLOUR);
}

bool TerminalWriter::attribute_dropped(const Pen& was, const Pen& pen) {
  return (was.bold && !pen.bold) || (was.underline && !pen.underline) ||
         (was.blink && !pen.blink) || (was.reverse && !pen.reverse);
}

void TerminalWriter::set_pen(State& s, const Pen& pen, std::string& out) const {
  Pen rendition = pen;
  rendition.line_drawing = s.pen.line_drawing;
  if (!s.pen_known || s.pen != rendition) {
    out += terminal_.ecma_rendition ? combined_rendition(s, pen) : rendition_by_parts(s, pen);
    rendition.line_drawing = s.pen.line_drawing;  // the terminal's reset may have ended it
    s.pen = rendition;
    s.pen_known = true;
  }
  switch_line_drawing(s, pen.line_drawing, out);
}

// Whether the change to `pen` starts from the terminal's reset: a colour cannot be taken back to
// the default by adding, nor an attribute ended where the terminal has no code for ending it.
bool TerminalWriter::starts_afresh(const State& s, const Pen& pen) const {
  const bool ends_singly = terminal_.ecma_rendition && terminal_.colours > 0;
  return !s.pen_known || colour_dropped(s.pen, pen) ||
         (!ends_singly && attribute_dropped(s.pen, pen));
}

// The change as one ESC [ ... m: attributes ended, attributes begun, then colours.
std::string TerminalWriter::combined_rendition(const State& s, const Pen& pen) const {
  const bool reset = starts_afresh(s, pen);
  const Pen base = reset ? Pen{} : s.pen;
  std::vector<std::string> params;
  if (reset) params.push_back("0");
  if (base.bold && !pen.bold) params.push_back(BOLD_OFF);
  if (base.underline && !pen.underline) params.push_back(UNDERLINE_OFF);
  if (base.blink && !pen.blink) params.push_back(BLINK_OFF);
  if (base.reverse && !pen.reverse) params.push_back(REVERSE_OFF);
  if (pen.bold && !base.bold) params.push_back(terminal_.ecma_bold);
  if (pen.underline && !base.underline) params.push_back(terminal_.ecma_underline);
  if (pen.blink && !base.blink) params.push_back(terminal_.ecma_blink);
  if (pen.reverse && !base.reverse) params.push_back(terminal_.ecma_reverse);
  if (pen.foreground != NO_COLOUR && pen.foreground != base.foreground) {
    params.push_back(terminal_.ecma_foreground[pen.foreground]);
  }
  if (pen.background != NO_COLOUR && pen.background != base.background) {
    params.push_back(terminal_.ecma_background[pen.background]);
  }
  std::string sequence = "\033[";
  for (size_t i = 0; i < params.size(); ++i) sequence += (i ? ";" : "") + params[i];
  return sequence + "m";
}

// The change in the terminal's own strings: its reset where anything ends, the attributes begun,
// then colours.
std::string TerminalWriter::rendition_by_parts(State& s, const Pen& pen) const {
  const bool reset = starts_afresh(s, pen);
  const Pen base = reset ? Pen{} : s.pen;
  std::string bytes;
  if (reset) {
    bytes += terminal_.attributes_off;
    // The terminal's own reset may end line drawing as well.
    if (!terminal_.line_drawing_off.empty() &&
        terminal_.attributes_off.find(terminal_.line_drawing_off) != std::string::npos) {
      s.pen.line_drawing = false;
    }
  }
  if (pen.bold && !base.bold) bytes += terminal_.bold;
  if (pen.underline && !base.underline) bytes += terminal_.underline;
  if (pen.blink && !base.blink) bytes += terminal_.blink;
  if (pen.reverse && !base.reverse) bytes += terminal_.reverse;
  if (pen.foreground != NO_COLOUR && pen.foreground != base.foreground) {
    bytes += terminal_.foreground[pen.foreground];
  }
  if (pen.background != NO_COLOUR && pen.background != base.background) {
    bytes += terminal_.background[pen.background];
  }
  return bytes;
}

void TerminalWriter::switch_line_drawing(State& s, bool on, std::string& out) const {
  if (s.line_drawing_known && s.pen.line_drawing == on) return;
  out += on ? terminal_.line_drawing_on : terminal_.line_drawing_off;
  s.pen.line_drawing = on;
  s.line_drawing_known = true;
}

std::string TerminalWriter::glyph_bytes(const CellLook& look) const {
  if (look.line_drawing) {
    const char byte = look.glyph < 128 ? terminal_.line_drawing[look.glyph] : 0;
    return std::string(1, byte ? byte : '+');
  }
  std::string bytes;
  append_utf8(bytes, look.glyph);
  return bytes;
}

void TerminalWriter::place_cursor(bool visible, int row, int column) {
  if (!visible) {
    if (cursor_shown_ != 0) out_ += terminal_.cursor_invisible;
    cursor_shown_ = 0;
    return;
  }
  move_cursor(row, column);
  if (cursor_shown_ != 1) out_ += terminal_.cursor_normal;
  cursor_shown_ = 1;
}

void TerminalWriter::move_cursor(int row, int column) {
  State s = state_;
  for (int c = 0; c < COLUMNS; ++c) {
    s.shown[c] = shown_[row * COLUMNS + c];
    s.known[c] = known_[row * COLUMNS + c];
  }
  move_to(s, row, column, out_);
  state_.row = s.row;
  state_.column = s.column;
  state_.cursor_known = s.cursor_known;
  state_.wrap_pending = s.wrap_pending;
}

TerminalWriter::Kept TerminalWriter::kept() const {
  return {cleared_, state_, shown_, known_, cursor_shown_, out_};
}

void TerminalWriter::go_back(const Kept& back) {
  cleared_ = back.cleared;
  state_ = back.state;
  shown_ = back.shown;
  known_ = back.known;
  cursor_shown_ = back.cursor_shown;
  out_ = back.out;
}

void TerminalWriter::save_cursor(State& s, std::string& out) const {
  out += terminal_.save_cursor;
  s.saved_row = s.row;
  s.saved_column = s.column;
  s.saved_pen = s.pen;
}

// The first cell, in reading order, that `looks` changes on a row other than `row`.
std::optional<int> TerminalWriter::first_change_away(const Looks& looks, int row) const {
  const int rows = rows_ < ROWS ? rows_ : ROWS;
  const int columns = columns_ < COLUMNS ? columns_ : COLUMNS;
  for (int r = 0; r < rows; ++r) {
    if (r == row) continue;
    for (int c = 0; c < columns; ++c) {
      const int i = r * COLUMNS + c;
      if (!known_[i] || visible(shown_[i]) != visible(looks[i])) return i;
    }
  }
  return std::nullopt;
}

// Three ways where the terminal saves its cursor: written then placed, which may come back to a
// cursor saved earlier; placed first and saved, then written and restored; or, for a cell away
// from the cursor that the frame before changed too (a record number), the cursor saved there
// on the way, a few bytes now for many later.
void TerminalWriter::show(const Looks& looks, bool cursor_visible, int row, int column) {
  cursor_target_ = cursor_visible ? row * COLUMNS + column : -1;
  show_and_place(looks, cursor_visible, row, column);
  cursor_target_ = -1;
}

void TerminalWriter::show_and_place(const Looks& looks, bool cursor_visible, int row, int column) {
  const bool can_save = cursor_visible && cleared_ && state_.pen_known &&
                        state_.line_drawing_known && !terminal_.save_cursor.empty() &&
                        !terminal_.restore_cursor.empty();
  const std::optional<int> far = can_save ? first_change_away(looks, row) : std::nullopt;
  const bool again = far && *far == last_far_;
  last_far_ = far.value_or(-1);
  const Kept before = kept();
  if (again && !(state_.saved_row * COLUMNS + state_.saved_column == *far)) {
    save_at_ = *far;
    show(looks);
    save_at_ = -1;
    place_cursor(cursor_visible, row, column);
    return;
  }
  show(looks);
  place_cursor(cursor_visible, row, column);
  if (!can_save) return;
  const Kept written_then_placed = kept();
  go_back(before);
  move_cursor(row, column);
  save_cursor(state_, out_);
  show(looks);
  // Some terminals restore the rendition along with the cursor and some do not: the way is taken
  // only where the pen is the same either way.
  const bool same_pen =
      state_.pen_known && state_.line_drawing_known && state_.pen == state_.saved_pen;
  out_ += terminal_.restore_cursor;
  state_.row = row;
  state_.column = column;
  state_.cursor_known = true;
  state_.wrap_pending = false;
  if (cursor_shown_ != 1) out_ += terminal_.cursor_normal;
  cursor_shown_ = 1;
  if (!same_pen || out_.size() >= written_then_placed.out.size()) go_back(written_then_placed);
}

}  // namespace host
