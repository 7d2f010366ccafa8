// The terminal key decoder on arbitrary bytes, whole and in small chunks as they arrive from a
// terminal: a complete decode uses every byte, what waits for more stays bounded, and the chunks
// give the same keys as the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The longest unfinished input the decoder may hold back: a sequence is noise past 48 bytes.
constexpr size_t MAX_PENDING = 64;

// A terminal description's own sequences, some of them prefixes of the common forms.
const host::KeyTable& terminal_keys() {
  static const host::KeyTable table = [] {
    host::KeyTable t;
    t.keys.push_back({"\x1bOA", {0x48, 0, 0}});
    t.keys.push_back({"\x1b[11~", {0x3B, 0, 0}});
    t.keys.push_back({"\x1b[[A", {0x3B, 0, 0}});
    t.keys.push_back({"\x1b[Z", {0x0F, 0, pc::SHIFT_LEFT}});
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const bool utf8 = flags & 1;
  const host::KeyTable* table = (flags & 2) ? &terminal_keys() : nullptr;
  const uint8_t chunk_bytes = in.byte();
  const std::string bytes = in.rest();

  const host::DecodedInput whole = host::decode_terminal_input(bytes, utf8, true, table);
  FUZZ_CHECK(whole.consumed == bytes.size());

  // As a terminal delivers them: a chunk at a time, each decoded as far as it goes, the rest
  // kept; at the end the escape delay passes and what is left is decoded as it stands.
  std::vector<host::InputEvent> events;
  std::string pending;
  const size_t chunk = 1 + chunk_bytes % 7;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    pending += bytes.substr(at, chunk);
    const host::DecodedInput part = host::decode_terminal_input(pending, utf8, false, table);
    FUZZ_CHECK(part.consumed <= pending.size());
    events.insert(events.end(), part.events.begin(), part.events.end());
    pending.erase(0, part.consumed);
    FUZZ_CHECK(pending.size() <= MAX_PENDING);
  }
  const host::DecodedInput last = host::decode_terminal_input(pending, utf8, true, table);
  FUZZ_CHECK(last.consumed == pending.size());
  events.insert(events.end(), last.events.begin(), last.events.end());
  FUZZ_CHECK(events == whole.events);
  return 0;
}
