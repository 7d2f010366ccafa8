// pagedial page and pagedial list on the simulated PC: the program's own paging call with its
// prompt answered by the host, what comes back on the line, and the exit codes.
#include "host/commands/page_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "host/calls/call_watch.h"
#include "host/calls/tapped_backend.h"
#include "host/commands/list_command.h"
#include "host/settings/settings.h"
#include "platform/run.h"
#include "tests/host/modem_fixture.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

using modem_test::SECOND;

// The arguments are the name, the number, the wait and the digits. MARY differs from JOHN in all
// of them, so a page to the wrong contact shows in what is sent.
const std::string JOHN = sim::phone_record("JOHN", "555", "5", "123");
const std::string MARY = sim::phone_record("MARY", "666", "0", "9");
// The digits go out padded with blanks to their 15-character field, and the "#" comes after the
// blanks.
const std::string JOHNS_COMMAND = "ATDT555,,," + sim::padded("123", 15) + "#";

// Every byte the line carried from the dial command on: the byte and its distance from the
// dial command's first byte in ticks and in microseconds.
struct Sent {
  char byte;
  int64_t ticks;
  int64_t us;
  // Compares the character and both distances, so two runs match only if their timing agrees to
  // the microsecond.
  bool operator==(const Sent&) const = default;
};
// Times are taken relative to the first "A" of the dial command, because the editor needs
// keystrokes before it dials and so starts later or earlier than the page command. A position in
// `sent_text()` is also the position in `sent()`. The result is empty when nothing was dialled.
std::vector<Sent> from_the_dial_command(const sim::SimLine& line) {
  const std::string text = line.sent_text();
  const size_t start = text.find("ATDT");
  std::vector<Sent> sent;
  if (start == std::string::npos) return sent;
  const auto& first = line.sent()[start];
  for (size_t i = start; i < text.size(); ++i) {
    const auto& s = line.sent()[i];
    sent.push_back({text[i], static_cast<int64_t>(s.tick) - first.tick,
                    static_cast<int64_t>(s.us - first.us)});
  }
  return sent;
}

// A machine with the modem stored on COM1 and the two contacts.
void set_up(sim::SimPc& pc) {
  // The log's stamps are compared as text, so the time zone has to be fixed before a call is
  // logged.
  modem_test::use_utc();
  pc.files.write("modem.dat", "1\r\n");
  pc.files.write("PHONE.DAT", JOHN + MARY);
}

// pagedial page NAME [--digits=DIGITS] on `pc`, logging to calls.log in its folder. The
// simulated lines answer only what a test has them answer: unless `silence_is_normal` is
// cleared, as a modem set to send no result codes.
host::PageOutcome page(sim::SimPc& pc, const std::string& name, const char* digits = nullptr,
                       std::array<std::string, pc::COM_PORTS> routes = {"modem", "modem", "", ""},
                       bool utf8 = false, bool silence_is_normal = true) {
  host::PageRequest request;
  request.contact = name;
  request.utf8 = utf8;
  request.silence_is_normal = silence_is_normal;
  request.digits_given = digits != nullptr;
  if (digits) request.digits = digits;
  request.routes = routes;
  host::CallLog log(pc.files.path("calls.log").string(), modem_test::WALL, 0);
  return host::page_from_script(pc, pc.config, request, log);
}

class PageCommand : public ::testing::Test {
 protected:
  PageCommand() { set_up(pc); }
  host::PageOutcome page(const std::string& name, const char* digits = nullptr) {
    // The `::` is needed because this member hides the free function of the same name. Tests built
    // on this fixture need it too when they page on another machine or with other routes.
    return ::page(pc, name, digits);
  }
  std::string log() const { return pc.files.read("calls.log"); }

  sim::SimPc pc;
};

// Runs the same page twice, once through the editor's keys and once through the page command, and
// compares the two lines. The editor's text is first checked against a literal, so two runs that
// both sent nothing could not pass as equal.
TEST_F(PageCommand, SendsWhatF9AndEnterSendWithTheSameTicks) {
  sim::SimPc editor;
  editor.files.write("modem.dat", "1\r\n");
  editor.files.write("PHONE.DAT", JOHN + MARY);
  editor.type(sim::F9, sim::ENTER, sim::ESC);
  ASSERT_EQ(editor.run(pagedial_main), EXIT_OK);

  const host::PageOutcome outcome = page("JOHN");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  ASSERT_EQ(editor.com(1).sent_text(), "\r" + JOHNS_COMMAND + "\r+++");
  EXPECT_EQ(pc.com(1).sent_text(), editor.com(1).sent_text());
  EXPECT_EQ(from_the_dial_command(pc.com(1)), from_the_dial_command(editor.com(1)));
  // A wait of 1 is 36 ticks, so JOHN's wait of 5 gives 5 x 36 = 180.
  EXPECT_EQ(pc.com(1).ticks_between("#\r", "+++"), 180);
  EXPECT_EQ(pc.com(1).format(), editor.com(1).format());
  EXPECT_EQ(pc.com(2).sent_text(), "");
}

TEST_F(PageCommand, FindsTheFirstContactOfTheNameWhateverItsCaseAndTrailingBlanks) {
  // Two records match the name: "john" with 777 and, after it, JOHN with 555. Dialling 777 shows
  // that the first match wins, and MARY in front shows that the name is really searched for.
  pc.files.write("PHONE.DAT", MARY + sim::phone_record("john", "777", "0", "1") + JOHN);
  // Taken before the page, so that both the content and the modification time can show that paging
  // only reads the list.
  const auto written = std::filesystem::last_write_time(pc.files.path("PHONE.DAT"));
  const std::string list = pc.files.read("PHONE.DAT");
  EXPECT_EQ(page("John  ").exit_code, 0);
  EXPECT_EQ(pc.com(1).sent_text(), "\rATDT777" + sim::padded("1", 15) + "#\r+++");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), list);
  EXPECT_EQ(std::filesystem::last_write_time(pc.files.path("PHONE.DAT")), written);
}

TEST_F(PageCommand, ANameTypedInUtf8FindsItsCodePage437Letters) {
  // 8Fh is Å and 86h å, 94h ö: what the editor stores when "Åsa Öst" is typed in it.
  pc.files.write("PHONE.DAT", MARY + sim::phone_record("\x8FSA \x99ST", "777", "0", "1"));
  const std::array<std::string, pc::COM_PORTS> routes = {"modem", "modem", "", ""};
  // The typed name is in small letters and the stored one in capitals, so the match needs the
  // conversion to code page 437 and then case folding beyond A to Z.
  EXPECT_EQ(::page(pc, "\xC3\xA5sa \xC3\xB6st", nullptr, routes, true).exit_code, 0);
  EXPECT_EQ(pc.com(1).sent_text(), "\rATDT777" + sim::padded("1", 15) + "#\r+++");

  sim::SimPc other;
  set_up(other);
  other.files.write("PHONE.DAT", sim::phone_record("\x8FSA", "777", "0", "1"));
  // The same letter in UTF-8 is the two bytes C3h 85h, and the record holds the single byte 8Fh.
  // Without conversion they cannot match, and the error shows the name's bytes unchanged.
  const host::PageOutcome latin = ::page(other, "\xC3\x85SA", nullptr, routes, false);
  EXPECT_EQ(latin.exit_code, host::EXIT_NO_CONTACT) << "outside UTF-8 the bytes are taken as given";
  EXPECT_EQ(latin.error, "no contact named \"\xC3\x85SA\" in PHONE.DAT");
}

// The call log names the contact from the dialing window on the screen; the dial command tells
// the name from the number when blanks in either could run them together.
TEST_F(PageCommand, TheCallIsNamedFromTheDialingWindowWhateverBlanksItsColumnsHold) {
  struct Case {
    const char* name;
    const char* number;
    const char* digits;
  };
  const Case cases[] = {
      {"MARY  ANN", "555  12", "9"},
      {"A  B", "B  5", "1  2"},
      {"", "555", "1"},  // a nameless contact is paged by typing blanks as its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimPc fresh;
    set_up(fresh);
    fresh.files.write("PHONE.DAT", sim::phone_record(c.name, c.number, "0", c.digits));
    const host::PageOutcome outcome = ::page(fresh, *c.name ? c.name : "  ");
    const std::string shown = *c.name ? "\"" + std::string(c.name) + "\"" : "-";
    EXPECT_EQ(outcome.result.rfind("COM1 modem " + shown + " \"ATDT", 0), 0u) << outcome.result;
  }
}

TEST_F(PageCommand, DigitsReplaceWhatThePromptOffersAsTypingThemWould) {
  struct Case {
    const char* digits;
    std::string command;
    int64_t ticks;  // from the carriage return to "+++"
  };
  // Small letters become capitals. Digits that already contain "#", as "ab*#" does, get no second
  // one at the end. A comma in the digits lengthens the wait by 54 ticks, from 180 to 234. Fifteen
  // characters fill the field and leave no blanks.
  const Case cases[] = {
      {"77", "ATDT555,,," + sim::padded("77", 15) + "#", 180},
      {"9,9", "ATDT555,,," + sim::padded("9,9", 15) + "#", 180 + 54},
      {"ab*#", "ATDT555,,," + sim::padded("AB*#", 15), 180},
      {"", "ATDT555,,," + sim::padded("", 15) + "#", 180},
      {"123456789012345", "ATDT555,,,123456789012345#", 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    // `sent_text()` gathers all that a line has carried, so each case needs a machine of its own.
    sim::SimPc fresh;
    set_up(fresh);
    const host::PageOutcome outcome = ::page(fresh, "JOHN", c.digits);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
    EXPECT_EQ(fresh.com(1).sent_text(), "\r" + c.command + "\r+++");
    EXPECT_EQ(fresh.com(1).ticks_between(c.command + "\r", "+++"), c.ticks);
  }
}

TEST_F(PageCommand, ExitCodesTellWhyThereWasNoPage) {
  struct Case {
    const char* what;
    std::function<void(sim::SimPc&)> set_up;
    const char* name;
    const char* digits;
    int exit_code;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"no such contact",
       {},
       "JOHNNY",
       nullptr,
       host::EXIT_NO_CONTACT,
       "no contact named \"JOHNNY\""},
      {"no phone list", [](sim::SimPc& p) { p.files.remove("PHONE.DAT"); }, "JOHN", nullptr,
       host::EXIT_NO_CONTACT, "no phone list: PHONE.DAT: No such file or directory"},
      {"a FIFO named PHONE.DAT, read without waiting",
       [](sim::SimPc& p) {
         p.files.remove("PHONE.DAT");
         mkfifo(p.files.path("PHONE.DAT").c_str(), 0644);
       },
       "JOHN", nullptr, host::EXIT_NO_CONTACT, "no phone list: PHONE.DAT: not a regular file"},
      {"no number to dial",
       [](sim::SimPc& p) { p.files.write("PHONE.DAT", sim::phone_record("JOHN", "", "5", "1")); },
       "JOHN", nullptr, host::EXIT_NO_CONTACT, "\"JOHN\" has no number to dial"},
      {"no modem.dat", [](sim::SimPc& p) { p.files.remove("modem.dat"); }, "JOHN", nullptr,
       host::EXIT_BAD_SETTINGS, "start pagedial once to choose the modem's port"},
      {"a FIFO named modem.dat is there, but no file",
       [](sim::SimPc& p) {
         p.files.remove("modem.dat");
         mkfifo(p.files.path("modem.dat").c_str(), 0644);
       },
       "JOHN", nullptr, host::EXIT_BAD_SETTINGS, "modem.dat cannot be read: not a regular file"},
      {"digits the prompt cannot take",
       {},
       "JOHN",
       "1234567890123456",
       host::EXIT_BAD_SETTINGS,
       "--digits: at most 15"},
      {"a control character in the digits",
       {},
       "JOHN",
       "12\t3",
       host::EXIT_BAD_SETTINGS,
       "--digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc fresh;
    set_up(fresh);
    if (c.set_up) c.set_up(fresh);
    const host::PageOutcome outcome = ::page(fresh, c.name, c.digits);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.result, "");
    EXPECT_EQ(fresh.com(1).sent_text(), "") << "the modem is not touched";
    EXPECT_FALSE(fresh.files.exists("calls.log"));
  }
}

TEST_F(PageCommand, AnUnrecognisedUartEndsWithTheProgramsMessageAndTen) {
  // COM3's base address is 3E8h, the number in the program's message. The first carriage return
  // has already gone out by the time the UART is turned down, but the dial command has not, so
  // there is no call to log.
  pc.files.write("modem.dat", "3\r\n");
  pc.add_com(3);
  const host::PageOutcome outcome = page("JOHN");
  EXPECT_EQ(outcome.exit_code, EXIT_UNRECOGNISED_UART);
  EXPECT_EQ(pc.console, "unrecognizable RS232 address - 3e8\n");
  EXPECT_EQ(pc.com(3).sent_text(), "\r");
  EXPECT_EQ(log(), "");
}

TEST_F(PageCommand, TheModemsRepliesDecideTheExitCodeAndAreLogged) {
  // The dial command's carriage return leaves at about 2.2 s (after the BIOS's receive has timed
  // out and the modem has had its second), the "+++" at about 12.0 s; the replies' window closes
  // two seconds later.
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::string>> replies;  // when, what
    uint8_t errors;
    int exit_code;
    std::string logged;  // what the log line says after the command
  };
  const Case cases[] = {
      {"NO CARRIER after +++ is the normal end of a page",
       {{12500000, "\r\nNO CARRIER\r\n"}, {15 * SECOND, "\r\nRING\r\n"}},
       0,
       0,
       "+++ after 9.8 s: NO CARRIER"},
      {"BUSY", {{3 * SECOND, "\r\nBUSY\r\n"}}, 0, host::EXIT_PAGE_FAILED, "+++ after 9.8 s: BUSY"},
      {"NO DIALTONE before the +++ and NO CARRIER after it",
       {{2500000, "\r\nNO DIALTONE\r\n"}, {12500000, "\r\nNO CARRIER\r\n"}},
       0,
       host::EXIT_PAGE_FAILED,
       "+++ after 9.8 s: NO DIALTONE, NO CARRIER"},
      {"silence", {}, 0, host::EXIT_NO_REPLY, "+++ after 9.8 s: no reply"},
      {"the modem's echo alone, as a loopback plug sends it",
       {{3 * SECOND, "ATDT555\r"}},
       0,
       host::EXIT_NO_REPLY,
       "+++ after 9.8 s: no reply"},
      {"DELAYED, a refusal to dial the number again so soon",
       {{2500000, "\r\nDELAYED\r\n"}},
       0,
       host::EXIT_PAGE_FAILED,
       "+++ after 9.8 s: DELAYED"},
      {"BLACKLISTED as a number",
       {{2500000, "32\r"}},
       0,
       host::EXIT_PAGE_FAILED,
       "+++ after 9.8 s: BLACKLISTED (32)"},
      {"characters lost on the line",
       {{12500000, "\r\nNO CARRIER\r\n"}},
       pc::RX_OVERRUN,
       host::EXIT_PAGE_FAILED,
       "+++ after 9.8 s: NO CARRIER; characters were lost on the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc fresh;
    set_up(fresh);
    for (const auto& [at, text] : c.replies) fresh.com(1).receive_at(at, text, c.errors);
    const host::PageOutcome outcome =
        ::page(fresh, "JOHN", nullptr, {"tcp:pager:23", "modem", "", ""}, false, false);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.error;
    const std::string described =
        "COM1 tcp:pager:23 \"JOHN\" \"" + JOHNS_COMMAND + "\" " + c.logged;
    EXPECT_EQ(outcome.result, described);
    EXPECT_EQ(fresh.files.read("calls.log"), "2024-05-01 08:00:02 " + described + "\n");
  }
}

TEST_F(PageCommand, ACallStoppedBeforeItsPlusesIsToldAndLoggedAsCutOff) {
  // A second into the wait: the lines are hung up, and the "+++" the program still sends after
  // its cut-short wait reaches no call.
  struct Case {
    const char* what;
    std::function<void(sim::SimPc&)> stop;
    int exit_code;
  };
  // Both stops come at 3 s, after the dial command at about 2.2 s and well before the "+++" would
  // be due. They leave the same log line and differ only in the exit code.
  const Case cases[] = {
      {"SIGTERM or SIGHUP", [](sim::SimPc& p) { p.hang_up_at(3 * SECOND); },
       host::EXIT_PAGE_FAILED},
      {"Ctrl-C", [](sim::SimPc& p) { p.press_break_at(3 * SECOND); }, pc::BREAK_EXIT_CODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc fresh;
    set_up(fresh);
    c.stop(fresh);
    const host::PageOutcome outcome = ::page(fresh, "JOHN");
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    // The log says "no +++" although the program does send it, because by then the line is hung
    // up.
    const std::string described = "COM1 modem \"JOHN\" \"" + JOHNS_COMMAND + "\" no +++: no reply";
    EXPECT_EQ(outcome.result, described);
    EXPECT_EQ(fresh.files.read("calls.log"), "2024-05-01 08:00:02 " + described + "\n");
  }
}

// Nothing at all from the line is no page: the message names the port and what hangs on it;
// for a modem that sends no result codes silence is what a page gets.
TEST_F(PageCommand, SilenceFailsWithItsOwnCodeUnlessTheModemSendsNoResultCodes) {
  const host::PageOutcome silent =
      ::page(pc, "JOHN", nullptr, {"tty:/dev/ttyUSB0", "modem", "", ""}, false, false);
  EXPECT_EQ(silent.exit_code, host::EXIT_NO_REPLY);
  EXPECT_NE(silent.error.find("COM1 (tty:/dev/ttyUSB0): nothing came back"), std::string::npos)
      << silent.error;
  EXPECT_NE(silent.error.find("is the modem switched on, and is it on COM1?"), std::string::npos)
      << silent.error;
  sim::SimPc quiet;
  set_up(quiet);
  const host::PageOutcome normal =
      ::page(quiet, "JOHN", nullptr, {"tty:/dev/ttyUSB0", "modem", "", ""}, false, true);
  EXPECT_EQ(normal.exit_code, EXIT_OK) << normal.error;
  EXPECT_EQ(normal.error, "");
}

TEST_F(PageCommand, ABusyReplyNamesItselfInTheError) {
  // A failure reply ends up in two places: the code tells a script that the page failed, and the
  // error names the port and the reply.
  pc.com(1).receive_at(3 * SECOND, "\r\nBUSY\r\n");
  const host::PageOutcome outcome = page("JOHN");
  EXPECT_EQ(outcome.exit_code, host::EXIT_PAGE_FAILED);
  EXPECT_EQ(outcome.error, "COM1: the modem answered BUSY");
}

// F9 in the editor on a line that answers BUSY: the notice comes as the reply does, and the
// call reaches the log with the contact's name.
TEST(EditorCalls, AnF9PageIsLoggedAndAFailureReplyNoticedAtOnce) {
  modem_test::use_utc();
  sim::SimPc editor;
  editor.files.write("modem.dat", "2\r\n");
  editor.files.write("PHONE.DAT", JOHN);
  // The echo of a dial command comes ahead of the reply, so the listener has to pick BUSY out of
  // text that is not all result codes.
  editor.com(2).receive_at(3 * SECOND, "ATDT\r\r\nBUSY\r\n");
  editor.type(sim::F9, sim::ENTER, sim::ESC);
  std::vector<std::pair<uint64_t, std::string>> notices;
  host::CallLog log(editor.files.path("calls.log").string(), modem_test::WALL, 0);
  // The tapped back end stands between the program and the simulated PC, so the program runs
  // unchanged while its line is listened to. The second route belongs to COM2, where the modem is,
  // and appears in the log line.
  host::TappedBackend tapped(editor, {"modem", "tty:/dev/ttyS1", "", ""},
                             host::call_listener(log, [&](const std::string& text) {
                               // Keeps the simulated time of each notice, which is what tells a
                               // notice given during the call from one given after it.
                               notices.emplace_back(editor.now(), text);
                             }));
  EXPECT_EQ(pc::run_program(tapped, editor.config, pagedial_main), EXIT_OK);
  tapped.close_taps();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].second, "COM2: the modem answered BUSY");
  // The limit is 3.2 s, while the "+++" goes out only at about 12 s, so a notice held back until
  // the end of the call would fail.
  EXPECT_LT(notices[0].first, 3 * SECOND + 200000) << "told as the reply came, not after the call";
  EXPECT_EQ(editor.files.read("calls.log"), "2024-05-01 08:00:02 COM2 tty:/dev/ttyS1 \"JOHN\" \"" +
                                                JOHNS_COMMAND + "\" +++ after 9.8 s: BUSY\n");
}

// F9 on a line where nothing answers: once the call's replies are due the notice names the port
// and asks whether the modem is on; with a modem set to send no result codes nothing is told.
TEST(EditorCalls, SilenceIsNoticedUnlessTheModemSendsNoResultCodes) {
  for (const bool silence_is_normal : {false, true}) {
    SCOPED_TRACE(silence_is_normal);
    modem_test::use_utc();
    sim::SimPc editor;
    editor.files.write("modem.dat", "2\r\n");
    editor.files.write("PHONE.DAT", JOHN);
    editor.type(sim::F9, sim::ENTER, sim::ESC);
    std::vector<std::string> notices;
    host::CallLog log(editor.files.path("calls.log").string(), modem_test::WALL, 0);
    host::TappedBackend tapped(editor, {"modem", "tty:/dev/ttyS1", "", ""},
                               host::call_listener(
                                   log, [&](const std::string& text) { notices.push_back(text); },
                                   nullptr, silence_is_normal));
    EXPECT_EQ(pc::run_program(tapped, editor.config, pagedial_main), EXIT_OK);
    tapped.close_taps();
    if (silence_is_normal) {
      EXPECT_TRUE(notices.empty()) << notices[0];
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "COM2: nothing came back from the modem: is it switched on, and on COM2?");
    EXPECT_LE(notices[0].size(), 79u) << "the bottom row shows 79 columns of it";
  }
}

TEST(ListCommand, PrintsEachContactInFileOrderWithoutChangingTheFile) {
  sim::SimPc pc;
  // Records that begin with a NUL or 1Ah are left out of the list, as are the one with an empty
  // name and the incomplete one at the end of the file.
  std::string nul_record = sim::phone_record("GONE", "1");
  nul_record[0] = '\0';
  std::string ctrl_z_record = sim::phone_record("GONE", "2");
  ctrl_z_record[0] = '\x1A';
  std::string odd = sim::phone_record("TAB\tNAME", "5 5", "", "1#");
  // Text in a field ends at the NUL: the FFh right after it would be printed as an escape if it
  // were reached, and the expected line has none.
  odd[20] = '\0';
  odd[21] = '\xFF';
  const std::string file = sim::phone_record("ZED", "999", "10", "42") + nul_record +
                           sim::phone_record("") + ctrl_z_record + odd + JOHN + "PARTIAL";
  pc.files.write("PHONE.DAT", file);
  const host::ListOutcome outcome = host::list_contacts(pc, pc.config, false);
  EXPECT_EQ(outcome.exit_code, 0);
  // Fields are separated by tabs, so a tab inside a name is written as \x09 and cannot be taken
  // for a separator. An empty field still keeps its place between two tabs.
  EXPECT_EQ(outcome.text,
            "ZED\t999\t10\t42\n"
            "TAB\\x09NAME\t5 5\t\t1#\n"
            "JOHN\t555\t5\t123\n");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), file);

  pc.files.remove("PHONE.DAT");
  const host::ListOutcome none = host::list_contacts(pc, pc.config, false);
  EXPECT_EQ(none.exit_code, host::EXIT_NO_CONTACT);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.error, "no phone list: PHONE.DAT: No such file or directory");
  // Asking for a list that is not there must not leave an empty one behind.
  EXPECT_FALSE(pc.files.exists("PHONE.DAT"));

  ASSERT_EQ(mkfifo(pc.files.path("PHONE.DAT").c_str(), 0644), 0);
  EXPECT_EQ(host::list_contacts(pc, pc.config, false).error,
            "no phone list: PHONE.DAT: not a regular file");
}

// A PHONE.DAT that is no whole number of records (cut short, or its lines ended in LF alone by
// whoever wrote it) holds what neither command can read as a contact: both say so, page with
// its "no contact", rather than list printing less than the file holds without a word, or page
// denying a name the file shows.
TEST(ListCommand, BytesAfterTheLastWholeRecordAreToldByListAndPage) {
  std::string lf_lines;
  for (const std::string& record : {JOHN, MARY})
    lf_lines += record.substr(0, record.size() - 2) + "\n";
  struct Case {
    const char* what;
    std::string file;
    size_t tail;  // 0: nothing is told
  };
  const Case cases[] = {
      {"whole records", JOHN + MARY, 0},
      {"cut short in its last record", JOHN + MARY.substr(0, 40), 40},
      {"one byte too many", JOHN + MARY + "\n", 1},
      {"lines ended in LF alone", lf_lines, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("modem.dat", "1\r\n");
    pc.files.write("PHONE.DAT", c.file);
    const host::ListOutcome listed = host::list_contacts(pc, pc.config, false);
    EXPECT_EQ(listed.exit_code, 0);
    const std::string told =
        c.tail == 0 ? "" : "PHONE.DAT ends in " + std::to_string(c.tail) + " byte";
    EXPECT_EQ(listed.error.substr(0, told.size()), told) << listed.error;
    if (c.tail == 0) continue;
    EXPECT_NE(listed.error.find("each record is 69 bytes"), std::string::npos) << listed.error;
    const host::PageOutcome paged = ::page(pc, "ANN");
    EXPECT_EQ(paged.exit_code, host::EXIT_NO_CONTACT);
    EXPECT_EQ(paged.error, "no contact named \"ANN\" in PHONE.DAT; " + listed.error);
  }
}

TEST(ListCommand, CodePage437TextIsShownAsItsCharactersInAUtf8Locale) {
  sim::SimPc pc;
  // In a UTF-8 locale 8Fh becomes Å and C4h becomes a line-drawing character; otherwise both are
  // written as escapes. The control character 01h is an escape either way. A backslash in the text
  // is doubled in both forms, so it cannot be mistaken for the start of an escape.
  pc.files.write("PHONE.DAT", sim::phone_record("\x8FSA\\\xC4", "555", "1", "\x01"));
  EXPECT_EQ(host::list_contacts(pc, pc.config, true).text,
            "\xC3\x85SA\\\\\xE2\x94\x80\t555\t1\t\\x01\n");
  EXPECT_EQ(host::list_contacts(pc, pc.config, false).text, "\\x8fSA\\\\\\xc4\t555\t1\t\\x01\n");
}

}  // namespace
