// `pagedial page`'s program on the modelled PC.
#include "app/scripted_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main_sequence.h"
#include "app/paging_call.h"
#include "app/phone_list.h"
#include "app/startup_steps.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "platform/timer_rate.h"
#include "serial/serial.h"
#include "window/window.h"

static_assert(PAGE_DIGITS_WIDTH == sizeof dial_digits);

namespace {

// A modem answers within two seconds of the "+++"; the driver stays that long in BIOS ticks
// and a tick more, so that the UART keeps taking the replies in.
constexpr int32_t REPLY_TICKS = static_cast<int32_t>(pc::ticks_in_us(2'000'000)) + 2;

// Code page 437's small and capital letters: a-z and the accented pairs it has both of.
uint8_t upper(uint8_t c) {
  static constexpr uint8_t PAIRS[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                         {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  for (const auto& pair : PAIRS) {
    if (c == pair[0]) return pair[1];
  }
  return c;
}

std::string without_trailing_blanks(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Fills one of the paging call's fixed-width hand-over buffers, as the key loop does for F9.
void hand_over(char* buffer, size_t size, const std::string& text) {
  std::memset(buffer, ' ', size);
  std::memcpy(buffer, text.data(), std::min(size, text.size()));
}

int page_program(const PageArguments& arguments, PageReport& report) {
  report = PageReport{};
  start_program();
  if (!read_modem_port_file()) {
    report.stop = PageStop::NO_MODEM_FILE;
    report.modem_file_error = file_last_error();
    return EXIT_OK;
  }
  std::vector<phone_contact> contacts;
  if (!read_phone_contacts(contacts, report.list_tail)) {
    report.stop = PageStop::NO_PHONE_LIST;
    report.list_error = file_last_error();
    return EXIT_OK;
  }
  const auto contact = std::find_if(contacts.begin(), contacts.end(), [&](const phone_contact& c) {
    return same_contact_name(c.name, arguments.contact);
  });
  if (contact == contacts.end()) {
    report.stop = PageStop::NO_CONTACT;
    return EXIT_OK;
  }
  if (without_trailing_blanks(contact->number).empty()) {
    report.stop = PageStop::NO_NUMBER;
    return EXIT_OK;
  }
  if (!open_modem_port()) return EXIT_UNRECOGNISED_UART;
  report.com_index = startup.com_index;
  hand_over(dial_name, sizeof dial_name, contact->name);
  hand_over(dial_number, sizeof dial_number, contact->number);
  hand_over(dial_wait, sizeof dial_wait, contact->wait);
  hand_over(dial_digits, sizeof dial_digits,
            arguments.digits_given ? arguments.digits : contact->digits);
  page_contact();
  wait_ticks(REPLY_TICKS);
  serial_remove();
  return EXIT_OK;
}

}  // namespace

bool same_contact_name(const std::string& stored, const std::string& wanted) {
  const std::string a = without_trailing_blanks(stored);
  const std::string b = without_trailing_blanks(wanted);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper(static_cast<uint8_t>(x)) == upper(static_cast<uint8_t>(y));
         });
}

bool digits_can_be_typed(const std::string& digits) {
  return digits.size() <= PAGE_DIGITS_WIDTH &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

pc::ProgramEntry scripted_page(PageArguments arguments, PageReport& report) {
  return [arguments = std::move(arguments), &report] { return page_program(arguments, report); };
}
