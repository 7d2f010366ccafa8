// Putting records back on disk and on paper: the row writer, the save on leaving, and F2's print.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "window/window.h"

int16_t write_row(int16_t row_index) {
  auto& e = editor_state;
  const char* row = row_to_write(row_index);
  int16_t result = 0;
  if (row) {
    const uint32_t record = e.window_first_record + static_cast<uint32_t>(row_index);
    const size_t length = static_cast<size_t>(e.record_len);
    if (opt_no_seek == 0 && seek_record(record) != 0) {
      result = -1;
    } else if (file_write(row, length, e.rec_file) != length) {
      result = -1;
    }
  }
  ++e.write_index;
  return result;
}

namespace {

// A failure that lasts would keep the user in the editor, Esc after Esc: the way out is told.
int16_t report_save_failure() {
  const std::string message = std::string("ERROR SAVING ") + editor_state.file_path + "\n" +
                              file_error_text(file_last_error()) +
                              "\nCtrl-Break leaves without saving";
  error_popup(message.c_str());
  return -1;
}

// The stream is opened again before the old one is closed, so that a failed reopen leaves the
// editor with its file.
bool reopen_record_file() {
  auto& e = editor_state;
  DosFile* again = file_open(e.file_path, "r+b");
  if (!again) return false;
  const int closed = file_close(e.rec_file);
  e.rec_file = again;
  file_rewind(e.rec_file);
  e.write_index = 0;
  return closed == 0;
}

// With opt_no_seek the rows go wherever the stream stands, in place.
int16_t save_in_place(uint32_t last) {
  auto& e = editor_state;
  bool written = true;
  for (uint32_t i = 0; i <= last; ++i) {
    if (write_row(static_cast<int16_t>(i)) != 0) written = false;
  }
  if (!written) return report_save_failure();
  file_rewind(e.rec_file);
  file_seek(e.rec_file, 0, SEEK_CUR);
  if (file_flush(e.rec_file) != 0) return report_save_failure();
  if (!reopen_record_file()) return report_save_failure();
  return 0;
}

enum class OneWrite : uint8_t { DONE, FAILED, NOT_ONE };

// The save as one change of the file, where one suffices: the rows 0 to `last` that write_row
// would write and whose bytes differ from their records make one run (the records between them,
// unchanged, written again as they are), carried by one write; and a blank last record cut off by
// one resize, after that write. One change leaves the file old or new whole whatever fails (after
// the write and before the cut it holds the new records and a blank one more, which the next save
// cuts), needs no new file in the folder, and costs only the window, however long the file.
// NOT_ONE when it takes more than one write.
OneWrite save_by_one_change(uint32_t last) {
  auto& e = editor_state;
  const auto length = static_cast<size_t>(e.record_len);
  const int64_t size = file_length(e.rec_file);
  if (size < 0) return OneWrite::NOT_ONE;
  if (size / e.record_len >= UINT32_MAX) return OneWrite::NOT_ONE;
  const auto count = static_cast<uint32_t>(size / e.record_len);
  const uint32_t first = e.window_first_record;
  const uint32_t rows = std::min<uint32_t>(last + 1, e.window_rows);
  // The disk's records under the rows, and where the rows that change them begin and end.
  const uint32_t on_disk = first > count ? 0 : std::min(rows, count - first + 1);
  std::vector<char> run(static_cast<size_t>(rows) * length);
  if (on_disk > 0 && (seek_record(first) != 0 ||
                      file_read(run.data(), on_disk * length, e.rec_file) != on_disk * length)) {
    return OneWrite::NOT_ONE;
  }
  int64_t from = -1, to = -1;
  uint32_t appended = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const char* row = row_to_write(static_cast<int16_t>(i));
    if (!row) continue;
    char* at = run.data() + i * length;
    if (i < on_disk && std::memcmp(at, row, length) == 0) continue;
    if (i >= on_disk) {
      // A row past the end extends the file; one with a gap before it cannot be one write.
      if (uint64_t{first} + i != uint64_t{count} + 1 + appended) return OneWrite::NOT_ONE;
      ++appended;
    }
    std::memcpy(at, row, length);
    if (from < 0) from = i;
    to = i;
  }
  const bool tail = size != int64_t{count} * e.record_len;
  // The last record as it will stand: a blank one with nothing after it is cut, and so is one
  // appended in front of a partial record (which then has to move back: not one change).
  bool cut = false;
  if ((!tail || count == e.appended_before_tail) && count > 0 && appended == 0) {
    if (count >= first && count - first < rows) {
      cut = blank_record_bytes(run.data() + (count - first) * length);
    } else {
      std::vector<char> final_record(length);
      if (seek_record(count) != 0 || file_read(final_record.data(), length, e.rec_file) != length) {
        return OneWrite::NOT_ONE;
      }
      cut = blank_record_bytes(final_record.data());
    }
  }
  if (cut && tail) return OneWrite::NOT_ONE;
  if (from >= 0) {
    const size_t bytes = static_cast<size_t>(to - from + 1) * length;
    if (seek_record(first + static_cast<uint32_t>(from)) != 0 ||
        file_write(run.data() + from * length, bytes, e.rec_file) != bytes ||
        file_flush(e.rec_file) != 0) {
      return OneWrite::FAILED;
    }
  }
  if (cut) {
    e.write_index = 0;
    if (file_resize(e.rec_file, int64_t{count - 1} * e.record_len) != 0 ||
        file_flush(e.rec_file) != 0) {
      return OneWrite::FAILED;
    }
  }
  return OneWrite::DONE;
}

}  // namespace

int16_t save_and_reopen() {
  auto& e = editor_state;
  const uint32_t rows_last = static_cast<uint32_t>(e.window_rows) - 1;
  const uint32_t records_last = std::max(e.record_count - 1, e.cur_record - 1);
  const uint32_t last = std::min(rows_last, records_last);
  if (opt_no_seek != 0) return save_in_place(last);
  // A save changes the file in one write (then cuts a blank last record) or writes it anew to
  // replace it whole: one that fails part-way loses nothing, and the window still holds the edits
  // for the next Esc.
  // When the file was removed or another took its name, the list read through the file still
  // held open is written anew under the name.
  const int named = file_still_named(e.rec_file, e.file_path);
  if (named < 0) return report_save_failure();
  const OneWrite one = named == 1 ? save_by_one_change(last) : OneWrite::NOT_ONE;
  if (one == OneWrite::FAILED) return report_save_failure();
  if (one == OneWrite::NOT_ONE) {
    RecordFileAnew how;
    how.rows_last = last;
    how.drop_blank_last = true;
    how.drop_before_tail = e.appended_before_tail;
    if (!rewrite_record_file(how)) return report_save_failure();
    file_rewind(e.rec_file);
    e.write_index = 0;
    return 0;
  }
  if (!reopen_record_file()) return report_save_failure();
  return 0;
}

namespace {

// One printed line: every field at its width, right-aligned when the record runs out, then "|".
std::string printed_line(const char* record, size_t length) {
  const auto& e = editor_state;
  std::string line;
  size_t offset = 0;
  for (int16_t i = 0; i <= e.last_field; ++i) {
    // With commas the last field has no comma of its own: its width would take in the CR.
    const int16_t width_here =
        (opt_comma == 1 && i == e.last_field) ? data_width(i) : e.field_width[i];
    const size_t width = static_cast<size_t>(std::max<int16_t>(width_here, 0));
    const size_t from = std::min(offset, length);
    std::string text(record + from, record + std::min(offset + width, length));
    std::replace(text.begin(), text.end(), '\0', ' ');
    line.append(width - text.size(), ' ');
    line += text;
    line += '|';
    offset += static_cast<size_t>(e.field_width[i]);
  }
  line += "\r\n";
  return line;
}

}  // namespace

void print_records(DosFile* stream) {
  auto& e = editor_state;
  const int64_t position = file_tell(stream);
  file_seek(stream, record_offset(e.cur_record), SEEK_SET);
  const size_t wanted = static_cast<size_t>(e.record_len);
  for (;;) {
    const size_t got = file_read(e.scratch_record, wanted, stream);
    if (got == 0) break;
    const std::string line = printed_line(e.scratch_record, got);
    printer_write(line.data(), line.size());
    if (got < wanted) break;
  }
  printer_write("\f", 1);
  printer_flush();
  file_flush(stream);
  if (position >= 0) file_seek(stream, position, SEEK_SET);
}
