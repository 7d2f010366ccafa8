#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/paging_call.h"
#include "editor/editor.h"
#include "platform/bios.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"
#include "window/window.h"

namespace {

// Keeps the first frame shown with the dialing window, which is up only while the call waits.
class DialingPc : public sim::SimPc {
 public:
  std::vector<uint8_t> dialing_frame;
  void present(const pc::Frame& frame) override {
    SimPc::present(frame);
    if (!dialing_frame.empty()) return;
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
      if (frame.cells[i + 1] == 0x9F) {
        dialing_frame.assign(frame.cells, frame.cells + SCREEN_BYTES);
        return;
      }
    }
  }
  std::string dialing_row(int row) const {
    std::string text;
    for (int c = 0; c < SCREEN_COLUMNS && !dialing_frame.empty(); ++c) {
      text += static_cast<char>(dialing_frame[(row * SCREEN_COLUMNS + c) * 2]);
    }
    return text;
  }
  uint8_t dialing_attribute(int row, int column) const {
    return dialing_frame[(row * SCREEN_COLUMNS + column) * 2 + 1];
  }
};

// A hand-over buffer holds its text blank-padded to the buffer's width, with no terminator.
template <size_t WIDTH>
void fill_buffer(char (&buffer)[WIDTH], const std::string& text) {
  std::memcpy(buffer, sim::padded(text, WIDTH).data(), WIDTH);
}

struct Contact {
  std::string name = "JOHN";
  std::string number = "555";
  std::string wait = "5";
  std::string digits = "123";
};

// The machine as the program sets it up before the phone list runs: the window kit, and the
// serial driver on COM2 at 1200 baud. Then one F9 on `contact`.
int page(sim::SimPc& pc, const Contact& contact, std::vector<uint8_t>* screen_before = nullptr,
         std::vector<uint8_t>* screen_after = nullptr) {
  return pc.run([&] {
    window_reset();
    serial_reset();
    editor_reset();
    init_video();
    bios_serial(0, 0x83, 1);
    serial_locate_port(1, nullptr);
    serial_install();
    fill_region(0, 0, 24, 79, 0xB0, 0x71);
    fill_buffer(dial_name, contact.name);
    fill_buffer(dial_number, contact.number);
    fill_buffer(dial_wait, contact.wait);
    fill_buffer(dial_digits, contact.digits);
    const uint8_t* cells = video_memory(window_kit.screen_segment);
    if (screen_before) screen_before->assign(cells, cells + SCREEN_BYTES);
    page_contact();
    if (screen_after) screen_after->assign(cells, cells + SCREEN_BYTES);
    serial_remove();
    return 0;
  });
}

TEST(PagingCall, DialsNumberPauseDigitsThenEscapes) {
  sim::SimPc pc;
  pc.type(sim::ENTER);
  std::vector<uint8_t> before, after;
  EXPECT_EQ(page(pc, Contact{}, &before, &after), 0);
  EXPECT_EQ(pc.com(2).sent_text(), "ATDT555,,,123            #\r+++");
  EXPECT_EQ(pc.com(2).ticks_between("#\r", "+++"), 180);
  EXPECT_EQ(after, before);  // the prompt and the dialing window are gone
  EXPECT_EQ(pc.com(1).sent_text(), "");
}

// A line whose device another program holds when the call begins takes the dial command only
// once it is free: the command then goes out whole, back to back, and the call's own waits run
// from its carriage return as they would have.
TEST(PagingCall, ADialCommandThatWaitsForTheLineKeepsTheCallsOwnTiming) {
  sim::SimPc pc;
  constexpr uint64_t FREE_FROM_US = 45'000'000;
  pc.com(2).free_from_us = FREE_FROM_US;
  pc.type(sim::ENTER);
  EXPECT_EQ(page(pc, Contact{}), 0);
  const std::string command = "ATDT555,,,123            #\r";
  ASSERT_EQ(pc.com(2).sent_text(), command + "+++");
  const auto& sent = pc.com(2).sent();
  EXPECT_EQ(sent[0].us, FREE_FROM_US) << "nothing went out while the line was held";
  EXPECT_EQ(sent[command.size() - 1].us - sent[0].us, (command.size() - 1) * 8334u);
  EXPECT_EQ(pc.com(2).ticks_between("#\r", "+++"), 180);
}

// The digits as the prompt hands them over: all 15 positions.
std::string padded(const std::string& digits) {
  return sim::padded(digits, 15);
}

// The wait begins when the carriage return is handed to the UART, which sends it once the
// character before it has gone: on the line "+++" follows the CR by the count, or by one tick
// less when the CR started in the next tick; after a wait of 0, "+" follows the CR's own time.
void expect_wait_on_the_line(int64_t ticks_seen, int64_t count) {
  if (count == 0) {
    EXPECT_LE(ticks_seen, 1);
    EXPECT_GE(ticks_seen, 0);
  } else {
    EXPECT_LE(ticks_seen, count);
    EXPECT_GE(ticks_seen, count - 1);
  }
}

TEST(PagingCall, WaitsCommasAndTicks) {
  struct Case {
    const char* what;
    Contact contact;
    std::string dialled;  // what comes before the digits
    bool closing_hash;
    int64_t ticks;  // from the carriage return to "+++"
  };
  const Case cases[] = {
      {"wait 0", {"A", "555", "0", "1"}, "ATDT555", true, 0},
      {"blank wait", {"A", "555", "", "1"}, "ATDT555", true, 0},
      {"wait 1", {"A", "555", "1", "1"}, "ATDT555,", true, 36},
      {"wait 4", {"A", "555", "4", "1"}, "ATDT555,,", true, 144},
      {"wait 5", {"A", "555", "5", "1"}, "ATDT555,,,", true, 180},
      {"wait 5 after a blank", {"A", "555", " 5", "1"}, "ATDT555,,,", true, 180},
      {"a negative wait counts as 0", {"A", "555", "-3", "1"}, "ATDT555", true, 0},
      {"the longest wait", {"A", "555", "99", "1"}, "ATDT555" + std::string(50, ','), true, 3564},
      {"digits holding # get no other", {"A", "555", "0", "123#"}, "ATDT555", false, 0},
      {"commas typed in the number and digits",
       {"A", "9,555", "2", "1,2,3"},
       "ATDT9,555,",
       true,
       36 * 2 + 54 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.type(sim::ENTER);
    page(pc, c.contact);
    const std::string hash = c.closing_hash ? "#" : "";
    EXPECT_EQ(pc.com(2).sent_text(), c.dialled + padded(c.contact.digits) + hash + "\r+++");
    expect_wait_on_the_line(pc.com(2).ticks_between("\r", "+++"), c.ticks);
  }
}

TEST(PagingCall, PromptOffersTheDigitsAndSendsWhatIsTypedInUpperCase) {
  sim::SimPc pc;
  std::string prompt_row;
  std::vector<uint8_t> field_attributes;
  int cursor_row = -1, cursor_column = -1;
  pc.checkpoint([&] {
    prompt_row = pc.row(15);
    for (int c = 40; c <= 54; ++c) field_attributes.push_back(pc.attribute(15, c));
    cursor_row = pc.cursor_row();
    cursor_column = pc.cursor_column();
  });
  pc.type(sim::END, sim::ch('a'), sim::ch('b'), sim::ENTER);
  page(pc, Contact{"JOHN", "555", "0", "123"});
  EXPECT_EQ(pc.com(2).sent_text(), "ATDT555" + padded("123AB") + "#\r+++");
  EXPECT_NE(prompt_row.find("│ Number to send " + padded("123") + "   │"), std::string::npos)
      << prompt_row;
  EXPECT_EQ(field_attributes, std::vector<uint8_t>(15, 0x71));
  EXPECT_EQ(cursor_row, 15);
  EXPECT_EQ(cursor_column, 40);
}

TEST(PagingCall, RecordedLowerCaseDigitsReachTheModemUpperCase) {
  sim::SimPc pc;
  pc.type(sim::ENTER);
  page(pc, Contact{"JOHN", "555", "0", "12ab"});
  EXPECT_EQ(pc.com(2).sent_text(), "ATDT555" + padded("12AB") + "#\r+++");
}

TEST(PagingCall, NothingIsSentWhenTheCallDoesNotGoAhead) {
  struct Case {
    const char* what;
    Contact contact;
    bool prompt;
  };
  const Case cases[] = {
      {"Esc in the prompt", Contact{}, true},
      {"a blank number", Contact{"JOHN", "", "5", "123"}, false},
      {"a number of line ends and blanks", Contact{"JOHN", "\r \n", "5", "123"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    if (c.prompt) pc.type(sim::ESC);
    std::vector<uint8_t> before, after;
    // A blank number asks nothing: with no keys to type, a prompt would stall.
    ASSERT_NO_THROW(page(pc, c.contact, &before, &after));
    EXPECT_EQ(pc.com(2).sent_text(), "");
    EXPECT_EQ(after, before);
    EXPECT_EQ(pc.keys_left(), 0u);
  }
}

TEST(PagingCall, DialingWindowFitsTheMessageAndBlinks) {
  struct Case {
    const char* what;
    Contact contact;
    std::string message;
  };
  const Case cases[] = {
      {"a short message", Contact{"JOHN", "555", "0", "123"}, "Dialing JOHN  555  123            "},
      {"an all-blank name", Contact{"", "555", "0", "123"}, "Dialing   555  123            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialingPc pc;
    pc.type(sim::ENTER);
    page(pc, c.contact);
    ASSERT_FALSE(pc.dialing_frame.empty());
    const int width = static_cast<int>(c.message.size()) + 2;
    const int left = (80 - width) / 2;
    const int right = left + width - 1;
    EXPECT_EQ(pc.dialing_row(12).substr(left + 1, c.message.size()), c.message);
    EXPECT_EQ(static_cast<uint8_t>(pc.dialing_row(11)[left]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(pc.dialing_row(13)[right]), 0xBC);
    EXPECT_EQ(pc.dialing_attribute(11, left), 0x14);
    EXPECT_EQ(pc.dialing_attribute(12, left + 1), 0x9F);
    EXPECT_EQ(pc.dialing_attribute(12, right - 1), 0x9F);
    EXPECT_EQ(pc.dialing_attribute(12, right + 1), 0x07);  // the shadow
  }
}

TEST(PagingCall, TheLongestMessageWindowRunsFromColumnZeroToSeventyEight) {
  DialingPc pc;
  pc.type(sim::ENTER);
  page(pc, Contact{std::string(15, 'N'), std::string(35, '9'), "0", std::string(15, '8')});
  ASSERT_FALSE(pc.dialing_frame.empty());
  const std::string message =
      "Dialing " + std::string(15, 'N') + "  " + std::string(35, '9') + "  " + std::string(15, '8');
  ASSERT_EQ(message.size(), 77u);
  EXPECT_EQ(pc.dialing_row(12).substr(1, 77), message);
  EXPECT_EQ(static_cast<uint8_t>(pc.dialing_row(11)[0]), 0xC9);
  EXPECT_EQ(static_cast<uint8_t>(pc.dialing_row(11)[78]), 0xBB);
  EXPECT_EQ(pc.dialing_attribute(12, 79), 0x07);  // the shadow's one column left on screen
}

TEST(PagingCallText, TrimTrailingBlanks) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"555   ", "555"}, {"  5 5 ", "  5 5"}, {"a\r\n", "a"}, {" \r\n \n", ""},
      {"", ""},          {"abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[300];
    std::strcpy(buffer, c.text);
    trim_trailing_blanks(buffer);
    EXPECT_STREQ(buffer, c.trimmed);
  }
  char long_text[300];
  std::memset(long_text, 'x', 299);
  long_text[299] = '\0';
  long_text[298] = ' ';
  trim_trailing_blanks(long_text);
  EXPECT_EQ(std::strlen(long_text), 298u);
}

TEST(PagingCallText, SendStringCountsWhatItSends) {
  sim::SimPc pc;
  int16_t sent = -1, none = -1;
  pc.run([&] {
    serial_reset();
    bios_serial(0, 0x83, 0);
    serial_locate_port(0, nullptr);
    sent = send_string("AT\r");
    none = send_string("");
    return 0;
  });
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(pc.com(1).sent_text(), "AT\r");
}

// The whole way from the key to the line: F9 on the second contact of the phone list, the digits
// prompt accepted, and what the modem on COM1 received and when.
TEST(PagingCall, F9InThePhoneListDialsTheRowsContactOnTheModemsPort) {
  sim::SimPc pc;
  pc.files.write("modem.dat", "1\r\n");
  pc.files.write("PHONE.DAT", sim::phone_record("AMY", "556", "", "9") +
                                  sim::phone_record("JOHN", "555", "5", "123"));
  pc.type(sim::DOWN, sim::F9, sim::ENTER, sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(pc.com(1).sent_text(), "\rATDT555,,,123            #\r+++");
  EXPECT_EQ(pc.com(1).ticks_between("#\r", "+++"), 180);
  EXPECT_EQ(pc.com(2).sent_text(), "");
}

}  // namespace
