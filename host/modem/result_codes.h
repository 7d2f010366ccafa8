// The result codes Hayes-compatible modems answer with, in words (V1) and as numbers (V0): one
// table for the built-in modem, which sends some of them, and the line tap, which reads them all.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The codes the built-in modem sends, by their numbers.
enum class ResultCode : uint8_t {
  OK = 0,
  CONNECT = 1,
  RING = 2,
  NO_CARRIER = 3,
  ERROR = 4,
  NO_DIALTONE = 6,
  BUSY = 7,
  NO_ANSWER = 8,
};

struct ResultWord {
  const char* word;  // as the modem sends it with V1, in upper case
  int number;        // as it sends it with V0; -1 when makers agree on none
  bool failure;      // the modem did not dial the page out (NO CARRIER after "+++" is how a
                     // pager call ends: the pager never answers with a carrier)
};

// Numbers 0-8 mean the same on every modem. Above 8 makers differ; where one number means a
// refusal on some modems and a connection on others, it is read as the refusal, since a page
// wrongly told failed is sent again and one wrongly told sent is lost.
inline constexpr ResultWord RESULT_WORDS[] = {
    {"OK", 0, false},
    {"CONNECT", 1, false},
    {"RING", 2, false},
    {"NO CARRIER", 3, false},
    {"ERROR", 4, true},
    {"CONNECT 1200", 5, false},
    {"NO DIALTONE", 6, true},
    {"NO DIAL TONE", 6, true},
    {"BUSY", 7, true},
    {"NO ANSWER", 8, true},
    {"RINGING", -1, false},
    {"VOICE", -1, false},
    // Refusals that national rules require after repeated failed calls to one number.
    {"DELAYED", 24, true},
    {"BLACKLISTED", 32, true},
    {"DELAYED", 88, true},
    {"BLACKLISTED", 89, true},
    {"BLACKLIST FULL", 90, true},
    {"BLACKLISTFULL", -1, true},
};

// The table's entry for a word, or for a number; nullptr when it has none.
const ResultWord* result_word(const std::string& word);
const ResultWord* result_number(int number);

// The words of a code the built-in modem sends.
const char* result_text(ResultCode code);

}  // namespace host
