// The bytes that bring a terminal from what it shows to what it should show. The writer keeps what
// each cell shows, the rendition the terminal is in and where its cursor is, and writes only the
// cells that differ: one combined rendition change where the terminal takes one, the shortest
// cursor move (none, a relative move, CR, or writing through cells that already show right),
// repeats where the terminal repeats, and erasing with the background where it erases so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/cell_look.h"
#include "host/terminal/terminal_capabilities.h"

namespace host {

class TerminalWriter {
 public:
  static constexpr int ROWS = TerminalCapabilities::ROWS;
  static constexpr int COLUMNS = TerminalCapabilities::COLUMNS;
  using Looks = std::array<CellLook, ROWS * COLUMNS>;

  explicit TerminalWriter(const TerminalCapabilities& capabilities) : terminal_(capabilities) {}

  // A terminal newly taken, `rows` x `columns`: nothing about it is known.
  void reset(int rows, int columns);
  // The terminal is `rows` x `columns` and what it shows is unknown: the next show() clears it.
  void resize(int rows, int columns);
  // Writes what differs between `looks` and the terminal, within the part of the PC's 25 x 80
  // that the terminal has room for.
  void show(const Looks& looks);
  // Shows the cursor at `row`, `column`, or hides it.
  void place_cursor(bool visible, int row, int column);
  // show() then place_cursor(), or, where the terminal saves and restores its cursor and that is
  // shorter, the cursor placed first and brought back there once the cells are written.
  void show(const Looks& looks, bool cursor_visible, int row, int column);
  void bell() { out_ += terminal_.bell; }
  // Bytes that change nothing the writer keeps track of (mode switches).
  void append(std::string_view bytes) { out_ += bytes; }
  // What was written since the last call.
  std::string take();

 private:
  struct Pen {
    int16_t foreground = NO_COLOUR;  // NO_COLOUR: the terminal's default
    int16_t background = NO_COLOUR;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool line_drawing = false;
    bool operator==(const Pen&) const = default;
  };
  // What the terminal shows in one row, and the state that writing changes.
  struct State {
    Pen pen;
    bool pen_known = false;
    bool line_drawing_known = true;  // a terminal starts in its own character set
    int row = 0;
    int column = 0;
    bool cursor_known = false;
    bool wrap_pending = false;  // written in the last column: a CR still finds the row
    // Where the terminal's saved cursor is (-1: nowhere known), and the pen when it was saved.
    int saved_row = -1;
    int saved_column = 0;
    Pen saved_pen;
    std::array<CellLook, COLUMNS> shown{};
    std::array<bool, COLUMNS> known{};
  };

  // All that writing changes: what the terminal shows, its pen and cursor, the bytes.
  struct Kept {
    bool cleared;
    State state;
    std::array<CellLook, ROWS * COLUMNS> shown;
    std::array<bool, ROWS * COLUMNS> known;
    int cursor_shown;
    std::string out;
  };
  Kept kept() const;
  std::optional<int> first_change_away(const Looks& looks, int row) const;
  void save_cursor(State& s, std::string& out) const;
  void go_back(const Kept& back);
  void move_cursor(int row, int column);
  // Rows top..bottom whose content moves `by` rows up (down where negative).
  struct Moved {
    int top, bottom, by;
  };
  void write_rows(const Looks& looks);
  std::optional<Moved> rows_moved(const Looks& looks) const;
  bool row_was(const Looks& looks, int row, int shown_row) const;
  void scroll(const Moved& moved);
  size_t weight_with_cursor() const;
  void show_and_place(const Looks& looks, bool cursor_visible, int row, int column);
  static Pen pen_of(const CellLook& look);
  static CellLook visible(const CellLook& look);
  void clear_screen(const Looks& looks);
  void write_row(int row, const CellLook* wanted);
  bool write_over_erased(State& s, int row, const CellLook* wanted, int first,
                         std::string& out) const;
  void write_cells(State& s, int row, const CellLook* wanted, int from, int to,
                   std::string& out) const;
  void write_run(State& s, int row, const CellLook* wanted, int first, int last,
                 std::string& out) const;
  bool writable(int row, int column) const;
  bool repeatable(const CellLook& look) const;
  Pen pen_for(const State& s, const CellLook& look) const;
  int write_glyphs(State& s, int row, const CellLook* wanted, int from, int to,
                   std::string& out) const;
  int repeat_count(const State& s, int row, const CellLook* wanted, int from, int to,
                   size_t glyph_size) const;
  void after_glyphs(State& s, const CellLook& look, int column) const;
  void past_last_column(State& s) const;
  bool erases_characters() const;
  void erase_characters(State& s, int row, const CellLook& blank, int from, int count,
                        std::string& out) const;
  void erase_tail(State& s, int row, const CellLook& blank, int from, std::string& out) const;
  Pen erasing_pen(const State& s, const CellLook& blank) const;
  static void mark_erased(State& s, const Pen& pen, int from, int to);
  bool needs_writing(const State& s, const CellLook* wanted, int column) const;
  void move_to(State& s, int row, int column, std::string& out) const;
  std::optional<std::string> vertical(int from, int to) const;
  std::optional<std::string> horizontal(const State& s, int from, int to) const;
  std::optional<std::string> write_through(const State& s, int from, int to) const;
  static bool colour_dropped(const Pen& was, const Pen& pen);
  static bool attribute_dropped(const Pen& was, const Pen& pen);
  void set_pen(State& s, const Pen& pen, std::string& out) const;
  bool starts_afresh(const State& s, const Pen& pen) const;
  std::string combined_rendition(const State& s, const Pen& pen) const;
  std::string rendition_by_parts(State& s, const Pen& pen) const;
  void switch_line_drawing(State& s, bool on, std::string& out) const;
  std::string glyph_bytes(const CellLook& look) const;
  bool last_cell(int row, int column) const;

  const TerminalCapabilities& terminal_;
  int rows_ = 0;  // the terminal's size
  int columns_ = 0;
  bool cleared_ = false;  // what the terminal shows is known
  State state_;           // pen and cursor; its row cells are unused here
  std::array<CellLook, ROWS * COLUMNS> shown_{};
  std::array<bool, ROWS * COLUMNS> known_{};
  int cursor_shown_ = -1;  // -1 unknown, else whether the cursor is shown
  // The first cell the last frame changed away from the cursor's row (row * COLUMNS + column),
  // and the cell where this frame saves the cursor on its way, -1 for none.
  int last_far_ = -1;
  int save_at_ = -1;
  int cursor_target_ = -1;  // where the frame being written wants the cursor, -1 for hidden
  std::string out_;
};

}  // namespace host
