// The save on leaving, decided before anything is written: which of the three ways it takes and
// exactly what it writes. The decision reads the file through SaveFacts and writes nothing, so it
// runs in a test on a file held in memory; the editor then carries the plan out.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/editor_internal.h"

enum class SaveWay : uint8_t {
  IN_PLACE,     // opt_no_seek: the rows go wherever the stream stands
  ONE_CHANGE,   // one write over the records the rows change, then perhaps one cut
  ANEW,         // the file written anew beside itself and renamed into place
  CANNOT_TELL,  // whether the name still leads to the open file could not be told
};

struct SavePlan {
  SaveWay way = SaveWay::ANEW;
  uint32_t rows_last = 0;  // the rows saved are 0 to rows_last
  // ONE_CHANGE: `bytes` written from the start of record write_at (nothing when empty), then the
  // file cut to cut_to bytes when that is not -1.
  uint32_t write_at = 0;
  std::vector<char> bytes;
  int64_t cut_to = -1;
  RecordFileAnew anew;  // ANEW: how the new file is made
};

// What the plan reads of the file, in this order and only as far as it needs.
class SaveFacts {
 public:
  virtual ~SaveFacts() = default;
  virtual int still_named() = 0;  // file_still_named's answer
  virtual int64_t length() = 0;   // -1 when it cannot be told
  // `count` whole records from record `first` (from 1) into `into`; false when they did not come.
  virtual bool read_records(uint32_t first, uint32_t count, char* into) = 0;
};

// What the save starts from besides the file.
struct SaveStart {
  bool no_seek = false;
  uint32_t rows_last = 0;             // the rows to save: 0 to rows_last
  uint32_t window_first_record = 1;   // the record of row 0
  uint32_t appended_before_tail = 0;  // a record appended in front of a partial last one, or 0
  int16_t record_len = 0;
  std::vector<const char*> rows;  // each row as write_row would write it, nullptr: skipped
};

SavePlan plan_save(const SaveStart& start, SaveFacts& file);
