// An SNPP session fed arbitrary bytes in arbitrary pieces, with its SENDs answered in any order of
// codes and the client's end at any point: it never traps, every reply is one line of printable
// text with a code, what it keeps stays bounded, and a transaction names only contacts of the list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/serve/snpp_session.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool in_list(const std::string& name) {
  return name == "ONCALL" || name == "oncall" || name == "JOHN SMITH";
}

void check_replies(const std::string& output) {
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos);
    const std::string line = output.substr(start, end - start);
    FUZZ_CHECK(line.size() >= 4 && line.size() <= 600);
    for (size_t i = 0; i < 3; ++i) FUZZ_CHECK(line[i] >= '0' && line[i] <= '9');
    FUZZ_CHECK(line[3] == ' ');
    for (const char c : line) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    start = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  host::SnppLimits limits;
  limits.line_bytes = 64 + in.byte();
  limits.pagers = 1 + in.byte() % 8;
  limits.data_bytes = 64 + in.byte();
  limits.errors_allowed = 1 + in.byte() % 16;
  host::SnppSession session(in_list, limits);
  session.greet();
  while (!in.empty() && !session.closing()) {
    const uint8_t op = in.byte();
    if (op % 8 == 0) {
      session.end_of_input();
    } else if (op % 8 == 1) {
      session.close_with("Timeout, Goodbye");
    } else {
      const std::string piece = in.piece();
      session.receive(piece.data(), piece.size());
    }
    while (session.has_transaction()) {
      const host::SnppTransaction sent = session.take_transaction();
      FUZZ_CHECK(!sent.contacts.empty() && sent.contacts.size() <= limits.pagers);
      for (const std::string& contact : sent.contacts) FUZZ_CHECK(in_list(contact));
      if (sent.digits_given) FUZZ_CHECK(!sent.digits.empty() && sent.digits.size() <= 15);
      const int codes[] = {250, 550, 554};
      session.finish_send(codes[in.byte() % 3], "Reply");
    }
    check_replies(session.take_output());
  }
  return 0;
}
