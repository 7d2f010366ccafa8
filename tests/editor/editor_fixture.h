// Runs the record editor on a simulated PC: a column table, a record file, options set before the
// call, and a key script typed into the editor. EditorRun and run_editor drive one run;
// EditorSession keeps a file of its own columns and reads back the records and the screen.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "platform/machine.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"
#include "window/window.h"

namespace editor_test {

// A whole column table, as edit_file takes it.
struct Table {
  field_def entries[FIELD_TABLE_SIZE] = {};
  field_def& operator[](size_t i) { return entries[i]; }
  const field_def& operator[](size_t i) const { return entries[i]; }
};

inline field_def field(const char* name, int16_t width, char type = 'C', int16_t decimals = 0) {
  field_def f{};
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.width = width;
  f.type = type;
  f.decimals = decimals;
  return f;
}

inline Table table_of(std::initializer_list<field_def> fields) {
  Table table{};
  size_t i = 0;
  for (const field_def& f : fields) table[i++] = f;
  return table;
}

// A field leave hook that turns the text to upper case, as the phone list's does.
inline void uppercase(char* text) {
  for (char* p = text; *p; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// The phone list's four columns.
inline Table phone_table() {
  return table_of({field("Name", 15), field("Number to Dial", 35), field("Wait Secs.", 2),
                   field("Numbers to send", 15)});
}

using sim::padded;
using sim::phone_record;
using sim::record_of;

// A two-column record of the small tables many tests use: "Key" 4 wide and "Value" 6 wide.
inline Table small_table() {
  return table_of({field("Key", 4), field("Value", 6)});
}
inline std::string small_record(const std::string& key, const std::string& value = "") {
  return record_of({{key, 4}, {value, 6}});
}
inline std::string small_records(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += small_record(sim::numbered("R", i));
  return out;
}

struct EditorRun {
  int16_t top = 9;
  int16_t left = 0;
  int16_t bottom = 22;
  int16_t right = 79;
  int16_t mode = 0;
  std::string file = "TEST.DAT";
  Table table = small_table();
  std::function<void()> options;  // runs after the reset, before edit_file
};

struct EditorResult {
  int16_t returned = -2;
  int16_t error_no = -1;
  size_t blocks_left = 0;  // heap blocks still allocated when edit_file returned
};

inline EditorResult run_editor(sim::SimPc& pc, const EditorRun& run) {
  EditorResult result;
  pc.run([&] {
    editor_reset();
    window_reset();
    init_video();
    if (run.options) run.options();
    result.returned = edit_file(run.top, run.left, run.bottom, run.right, run.mode,
                                run.file.c_str(), run.table.entries);
    result.error_no = editor_state.error_no;
    result.blocks_left = pc::machine().heap_blocks.size();
    return 0;
  });
  return result;
}

// The records held in the row buffers, as text without their line ends, from row 0.
inline std::string row_text(int row) {
  const auto& e = editor_state;
  return std::string(e.sa[row], e.sa[row] + e.record_len - 2);
}

// Row buffer i holds record window_first_record + i, and the cursor's row is cur_record's.
inline void expect_window_invariant() {
  const auto& e = editor_state;
  const int first_row = e.top_row + e.header_rows + 1;
  EXPECT_GE(e.cur_screen_row, first_row);
  EXPECT_LE(e.cur_screen_row, first_row + e.window_rows - 1);
  EXPECT_EQ(e.cur_record,
            e.window_first_record + static_cast<uint32_t>(e.cur_screen_row - first_row));
  EXPECT_GE(e.window_first_record, 1u);
}

// The text of screen row r from column c, `length` cells, as code page 437 bytes.
inline std::string screen_bytes_at(const sim::SimPc& pc, int r, int c, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += static_cast<char>(pc.character(r, c + i));
  return out;
}

// A column as EditorSession's tests describe it: the field_def's name, width, type and no_edit,
// and the field's picture.
struct Column {
  const char* name;
  int16_t width;
  int16_t type = 'C';
  int16_t no_edit = 0;
  const char* picture = "";
};

// A record file of `columns` on a simulated PC of its own: records written, keys typed into
// pc, the editor run through edit_file as an application would, then the file read back.
class EditorSession {
 public:
  sim::SimPc pc;
  std::vector<Column> columns;
  EditorRun setup;  // the phone list's rectangle; setup.options run before edit_file

  explicit EditorSession(std::vector<Column> columns_in) : columns(std::move(columns_in)) {}

  // A file of records, one vector of field texts each.
  void write_records(const std::vector<std::vector<std::string>>& rows) {
    std::string content;
    for (const auto& row : rows) {
      for (size_t i = 0; i < columns.size(); ++i) {
        content += sim::padded(i < row.size() ? row[i] : "", static_cast<size_t>(columns[i].width));
      }
      content += "\r\n";
    }
    pc.files.write(setup.file, content);
  }
  // Records named "R1", "R2", ... in the first field.
  void write_numbered(int count) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({sim::numbered("R", i)});
    write_records(rows);
  }

  // edit_file's result.
  int run() {
    EditorRun run = setup;
    run.table = Table{};
    for (size_t i = 0; i < columns.size(); ++i) {
      run.table[i] = field(columns[i].name, columns[i].width, static_cast<char>(columns[i].type));
      run.table[i].no_edit = columns[i].no_edit;
    }
    run.options = [this] {
      if (setup.options) setup.options();
      for (size_t i = 0; i < columns.size(); ++i) field_picture[i] = columns[i].picture;
    };
    return run_editor(pc, run).returned;
  }

  std::string file() const { return pc.files.read(setup.file); }
  // The file's records without their CR LF.
  std::vector<std::string> records() const {
    size_t data = 0;
    for (const Column& column : columns) data += static_cast<size_t>(column.width);
    const std::string content = file();
    std::vector<std::string> out;
    for (size_t at = 0; at + data + 2 <= content.size(); at += data + 2) {
      out.push_back(content.substr(at, data));
    }
    return out;
  }
  std::string text_at(int row, int column, int count) const {
    return screen_bytes_at(pc, row, column, count);
  }
  // The first data row on the screen (0-based) and the first column inside the frame.
  int first_data_row() const { return setup.top + 4; }
  int first_column() const { return setup.left + 1; }
};

}  // namespace editor_test
