// The record sort kit: sorts the CR LF lines of a text file by the keys of a control string such
// as "S(1,15,C,A)" (key position from 1, length, C = compare as characters, A/D = ascending or
// descending; several keys separated by commas). Equal keys keep their order.
#pragma once

#include <cstdint>

// Sorts `input` into `output` (the same name sorts a file onto itself, safely: the original stays
// whole until the sorted copy has replaced it). `count` receives the number of records,
// `return_code` 0 on success or a non-zero SortError.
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
