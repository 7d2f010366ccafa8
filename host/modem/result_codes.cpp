/*
 * Searches RESULT_WORDS from the top, so number 6 gives "NO DIALTONE", the first of its two
 * spellings; entries numbered -1 can be found by word but not by number.
 */
#include "host/modem/result_codes.h"

namespace host {

const ResultWord* result_word(const std::string& word) {
  for (const ResultWord& entry : RESULT_WORDS) {
    if (word == entry.word) return &entry;
  }
  return nullptr;
}

const ResultWord* result_number(int number) {
  if (number < 0) return nullptr;
  for (const ResultWord& entry : RESULT_WORDS) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

const char* result_text(ResultCode code) {
  const ResultWord* entry = result_number(static_cast<int>(code));
  return entry ? entry->word : "ERROR";
}

}  // namespace host
