// PHONE.DAT as `pagedial list` and `pagedial page` read it, from arbitrary bytes or from records of
// arbitrary fields, with an arbitrary modem.dat and modem replies: neither traps or writes the
// list, every listed line is four printable fields, and a contact that list shows by a plain name
// with a number is one that page finds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/phone_list.h"
#include "host/calls/call_log.h"
#include "host/commands/list_command.h"
#include "host/commands/page_command.h"
#include "host/common/exit_codes.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

const std::filesystem::path& shared_folder() {
  static const sim::SimFiles folder;
  return folder.directory();
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A UTF-8 sequence of two to four bytes starts at `at`; its length, or 0.
size_t utf8_length(const std::string& text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size() || lead > 0xF4) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Printable ASCII, and in a UTF-8 locale whole UTF-8 sequences: nothing a terminal acts on.
void check_shown(const std::string& field, bool utf8) {
  for (size_t i = 0; i < field.size();) {
    const auto c = static_cast<uint8_t>(field[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    FUZZ_CHECK(utf8);
    const size_t length = utf8_length(field, i);
    FUZZ_CHECK(length > 0);
    i += length;
  }
}

// The listed lines, each split in its four fields.
// `tail`: the bytes after the file's last whole record, which list says are no contact.
std::vector<std::vector<std::string>> check_list(const host::ListOutcome& listed, bool utf8,
                                                 size_t tail) {
  std::vector<std::vector<std::string>> lines;
  if (listed.exit_code != 0) {
    FUZZ_CHECK(listed.exit_code == host::EXIT_NO_CONTACT);
    FUZZ_CHECK(listed.text.empty() && !listed.error.empty());
    return lines;
  }
  FUZZ_CHECK(listed.error == (tail == 0 ? std::string() : host::stray_tail(tail)));
  FUZZ_CHECK(listed.text.empty() || listed.text.back() == '\n');
  std::vector<std::string> text_lines = split(listed.text, '\n');
  text_lines.pop_back();  // after the last line feed
  for (const std::string& line : text_lines) {
    std::vector<std::string> fields = split(line, '\t');
    FUZZ_CHECK(fields.size() == 4);
    for (const std::string& field : fields) {
      check_shown(field, utf8);
      FUZZ_CHECK(field.empty() || field.back() != ' ');
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// The first listed contact with a plain name (printable ASCII, nothing escaped, no leading blank)
// and a number, whose name no line before it has; empty when there is none.
std::string plain_contact(const std::vector<std::vector<std::string>>& lines) {
  std::vector<std::string> seen;
  for (const auto& fields : lines) {
    const std::string& name = fields[0];
    // Only ASCII letters have another case that page takes as the same name.
    bool plain = !name.empty() && name[0] != ' ' && name.find('\\') == std::string::npos;
    for (const char c : name) plain = plain && c >= 0x20 && c < 0x7F;
    bool unique = true;
    for (const std::string& other : seen) unique = unique && other != upper_case(name);
    if (plain && unique && !fields[1].empty()) return name;
    seen.push_back(upper_case(name));
  }
  return {};
}

bool is_exit_code(int code) {
  for (const host::ExitCode& known : host::EXIT_CODES) {
    if (known.code == code) return true;
  }
  return false;
}

std::string phone_file(fuzz::Input& in) {
  const uint8_t shape = in.byte();
  if (shape < 128) return in.piece();
  std::string file;
  for (int records = shape % 8; records > 0 && !in.empty(); --records) {
    const std::string name = in.piece();
    const std::string number = in.piece();
    file += sim::phone_record(name, number, in.bytes(2), in.piece());
  }
  return file + in.piece();  // and whatever follows the last record
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  sim::SimPc pc(shared_folder());
  const uint8_t flags = in.byte();
  const std::string phone = phone_file(in);
  pc.files.write("PHONE.DAT", phone);
  pc.files.write("modem.dat", flags & 1 ? in.piece() : std::string("1\r\n"));
  if (flags & 2) pc.remove_com(2);
  const bool utf8 = flags & 4;
  const std::vector<std::string> names = pc.files.names();

  const auto lines = check_list(host::list_contacts(pc, pc.config, utf8), utf8,
                                phone.size() % PHONE_RECORD_LENGTH);
  FUZZ_CHECK(pc.files.read("PHONE.DAT") == phone);
  FUZZ_CHECK(pc.files.names() == names);

  host::PageRequest request;
  const std::string listed = plain_contact(lines);
  request.contact = flags & 8 || listed.empty() ? in.piece() : listed;
  request.utf8 = utf8;
  request.digits_given = flags & 16;
  if (request.digits_given) request.digits = in.piece();
  request.routes = {"modem", "modem", "", ""};
  pc.com(1).receive(in.piece());
  pc.com(2).receive(in.piece());
  host::CallLog log(pc.files.path("calls.log").string(), 1'700'000'000, 0);
  const host::PageOutcome paged = host::page_from_script(pc, pc.config, request, log);
  FUZZ_CHECK(is_exit_code(paged.exit_code));
  FUZZ_CHECK(pc.files.read("PHONE.DAT") == phone);
  if (request.contact == listed && !listed.empty()) {
    FUZZ_CHECK(paged.exit_code != host::EXIT_NO_CONTACT);
  }
  return 0;
}
