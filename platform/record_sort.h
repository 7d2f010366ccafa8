// The record sort kit: sorts the records of a file, its CR LF-terminated lines (a bare CR or LF is
// data), by the keys of a control string such as "S(1,15,C,A)" (key position from 1, length,
// C = compare as characters, A/D = ascending or descending; several keys separated by commas, at
// most 4096 bytes of keys in all). Equal keys keep their order; whatever follows the last CR LF
// stays last, byte for byte. Memory stays within the machine's sort memory for any file size.
#pragma once

#include <cstdint>

// Sorts `input` into `output` (the same name sorts a file onto itself, safely: the original stays
// whole until the sorted copy has replaced it, and a file in order already is not written). The
// sorted copy and the scratch files of runs are made beside the file `output` leads to, so that a
// link stays a link; anything but a regular file is refused. `count` receives the number of
// records, `return_code` 0 on success or a non-zero SortError.
void record_sort(const char* input, const char* output, const char* control, uint32_t* count,
                 int16_t* return_code);

enum SortError : int16_t {
  SORT_OK = 0,
  SORT_BAD_CONTROL = 1,
  SORT_NO_INPUT = 2,
  SORT_READ_FAILED = 3,
  SORT_NO_MEMORY = 4,
  SORT_WRITE_FAILED = 5,
  SORT_REPLACE_FAILED = 6,
};
