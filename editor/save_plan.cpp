// Deciding the save: in place with opt_no_seek; as one change of the file where one suffices;
// otherwise the file written anew. One change leaves the file old or new whole whatever fails,
// needs no new file in the folder, and costs only the window, however long the file.
#include "editor/save_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct OneChange {
  uint32_t write_at = 0;
  std::vector<char> bytes;
  int64_t cut_to = -1;
};

// The rows that differ from their records make one run (the records between them, unchanged,
// written again as they are), carried by one write; and a blank last record is cut off by one
// resize after that write (between the two the file holds the new records and a blank one more,
// which the next save cuts). False when it takes more than that, or the file could not be read.
bool plan_one_change(const SaveStart& start, SaveFacts& file, OneChange& change) {
  const auto length = static_cast<size_t>(start.record_len);
  const int64_t size = file.length();
  if (size < 0) return false;
  if (size / start.record_len >= UINT32_MAX) return false;
  const auto count = static_cast<uint32_t>(size / start.record_len);
  const uint32_t first = start.window_first_record;
  const auto rows = static_cast<uint32_t>(start.rows.size());
  // The disk's records under the rows, and where the rows that change them begin and end.
  const uint32_t on_disk = first > count ? 0 : std::min(rows, count - first + 1);
  std::vector<char> run(static_cast<size_t>(rows) * length);
  if (on_disk > 0 && !file.read_records(first, on_disk, run.data())) return false;
  int64_t from = -1, to = -1;
  uint32_t appended = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const char* row = start.rows[i];
    if (!row) continue;
    char* at = run.data() + i * length;
    if (i < on_disk && std::memcmp(at, row, length) == 0) continue;
    if (i >= on_disk) {
      // A row past the end extends the file; one with a gap before it cannot be one write.
      if (uint64_t{first} + i != uint64_t{count} + 1 + appended) return false;
      ++appended;
    }
    std::memcpy(at, row, length);
    if (from < 0) from = i;
    to = i;
  }
  const bool tail = size != int64_t{count} * start.record_len;
  // The last record as it will stand: a blank one with nothing after it is cut, and so is one
  // appended in front of a partial record (which then has to move back: not one change).
  bool cut = false;
  if ((!tail || count == start.appended_before_tail) && count > 0 && appended == 0) {
    if (count >= first && count - first < rows) {
      cut = blank_record_bytes(run.data() + (count - first) * length);
    } else {
      std::vector<char> final_record(length);
      if (!file.read_records(count, 1, final_record.data())) return false;
      cut = blank_record_bytes(final_record.data());
    }
  }
  if (cut && tail) return false;
  if (from >= 0) {
    change.write_at = first + static_cast<uint32_t>(from);
    change.bytes.assign(run.begin() + from * static_cast<int64_t>(length),
                        run.begin() + (to + 1) * static_cast<int64_t>(length));
  }
  if (cut) change.cut_to = int64_t{count - 1} * start.record_len;
  return true;
}

}  // namespace

SavePlan plan_save(const SaveStart& start, SaveFacts& file) {
  SavePlan plan;
  plan.rows_last = start.rows_last;
  if (start.no_seek) {
    plan.way = SaveWay::IN_PLACE;
    return plan;
  }
  // When the file was removed or another took its name, the list read through the file still
  // held open is written anew under the name.
  const int named = file.still_named();
  if (named < 0) {
    plan.way = SaveWay::CANNOT_TELL;
    return plan;
  }
  OneChange change;
  if (named == 1 && plan_one_change(start, file, change)) {
    plan.way = SaveWay::ONE_CHANGE;
    plan.write_at = change.write_at;
    plan.bytes = std::move(change.bytes);
    plan.cut_to = change.cut_to;
    return plan;
  }
  plan.way = SaveWay::ANEW;
  plan.anew.rows_last = start.rows_last;
  plan.anew.drop_blank_last = true;
  plan.anew.drop_before_tail = start.appended_before_tail;
  return plan;
}
