// A small record editor on the simulated machine: a file of fixed-length records, a column table
// and typed keys, run through edit_file as an application would.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/sim/sim_pc.h"
#include "window/window.h"

namespace small_editor {

inline constexpr const char* FILE_NAME = "RECORDS.DAT";

struct Column {
  const char* name;
  int16_t width;
  int16_t type = 'C';
  int16_t no_edit = 0;
  const char* picture = "";
};

// One record: each field's text padded with blanks to its width, then CR LF.
inline std::string record(const std::vector<Column>& columns,
                          const std::vector<std::string>& text) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string field = i < text.size() ? text[i] : "";
    field.resize(columns[i].width, ' ');
    line += field;
  }
  return line + "\r\n";
}

class SmallEditor {
 public:
  sim::SimPc pc;
  std::vector<Column> columns;
  int16_t top = 9, left = 0, bottom = 22, right = 79;  // the phone list's rectangle
  std::function<void()> options;                       // option words, set inside the run

  explicit SmallEditor(std::vector<Column> columns_in) : columns(std::move(columns_in)) {}

  // A file of records, one vector of field texts each.
  void write_records(const std::vector<std::vector<std::string>>& rows) {
    std::string content;
    for (const auto& row : rows) content += record(columns, row);
    pc.files.write(FILE_NAME, content);
  }
  // Records named "R1", "R2", ... in the first field.
  void write_numbered(int count) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({"R" + std::to_string(i)});
    write_records(rows);
  }

  int run() {
    return pc.run([this] {
      window_reset();
      editor_reset();
      init_video();
      if (options) options();
      field_def table[FIELD_TABLE_SIZE] = {};
      for (size_t i = 0; i < columns.size(); ++i) {
        std::strncpy(table[i].name, columns[i].name, sizeof table[i].name - 1);
        table[i].width = columns[i].width;
        table[i].fg = 15;
        table[i].bg = 4;
        table[i].no_edit = columns[i].no_edit;
        table[i].type = columns[i].type;
        field_picture[i] = columns[i].picture;
      }
      return static_cast<int>(edit_file(top, left, bottom, right, 0, FILE_NAME, table));
    });
  }

  std::string file() const { return pc.files.read(FILE_NAME); }
  // The file's records without their CR LF.
  std::vector<std::string> records() const {
    const std::string content = file();
    const size_t length = record(columns, {}).size();
    std::vector<std::string> out;
    for (size_t at = 0; at + length <= content.size(); at += length) {
      out.push_back(content.substr(at, length - 2));
    }
    return out;
  }
  // `count` characters of screen row `row` from `column` on, as code page 437 bytes.
  std::string text_at(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text += static_cast<char>(pc.character(row, c));
    return text;
  }
  // The first data row on the screen (0-based) and the first column inside the frame.
  int first_data_row() const { return top + 4; }
  int first_column() const { return left + 1; }
};

}  // namespace small_editor
