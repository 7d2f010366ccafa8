// The call log: what one line says, that it is appended whole, and a log that cannot be written.
#include "host/call_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/modem_fixture.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr uint64_t SECOND = 1000000;

host::TappedCall a_call() {
  host::TappedCall call;
  call.com_number = 1;
  call.route = "tty:/dev/ttyUSB0";
  call.contact = "JOHN";
  call.command = "ATDT555,,,123            #";
  call.dialled_us = 1 * SECOND;
  call.escaped = true;
  call.escaped_us = call.dialled_us + 9886000;
  call.replies = {"NO CARRIER"};
  return call;
}

TEST(CallLog, OneLineTellsPortRouteNameCommandTimeAndReplies) {
  struct Case {
    const char* what;
    void (*change)(host::TappedCall&);
    const char* line;
  };
  const Case cases[] = {
      {"a page", [](host::TappedCall&) {},
       "COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "NO CARRIER"},
      {"no name, no +++, no reply",
       [](host::TappedCall& c) {
         c.contact.clear();
         c.escaped = false;
         c.replies.clear();
       },
       "COM1 tty:/dev/ttyUSB0 - \"ATDT555,,,123            #\" no +++: no reply"},
      {"control bytes shown, several replies, lost characters",
       [](host::TappedCall& c) {
         c.contact = "A\tB\"";
         c.command = "ATDT5\x1b[2J";
         c.replies = {"OK", "BUSY"};
         c.characters_lost = true;
       },
       "COM1 tty:/dev/ttyUSB0 \"A\\x09B\\\"\" \"ATDT5\\x1b[2J\" +++ after 9.9 s: OK, BUSY; "
       "characters were lost on the line"},
      {"a reply from the line holding control bytes",
       [](host::TappedCall& c) { c.replies = {"CONNECT 1200\x1b]2;x\x07"}; },
       "COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "CONNECT 1200\\x1b]2;x\\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::TappedCall call = a_call();
    c.change(call);
    EXPECT_EQ(host::describe_call(call), c.line);
  }
}

TEST(CallLog, LinesAreAppendedWithTheLocalTimeOfTheDialCommand) {
  modem_test::use_utc();
  sim::SimFiles files;
  files.write("calls.log", "an earlier line\n");
  host::CallLog log(files.path("calls.log").string(), modem_test::WALL, 0);
  host::TappedCall call = a_call();
  log.record(call);
  call.dialled_us += 65 * SECOND;
  log.record(call);
  EXPECT_EQ(files.read("calls.log"), "an earlier line\n2024-05-01 08:00:01 " +
                                         host::describe_call(a_call()) + "\n2024-05-01 08:01:06 " +
                                         host::describe_call(call) + "\n");
  EXPECT_EQ(log.report(), "");
}

TEST(CallLog, NoneKeepsNoLogAndALogThatCannotBeWrittenIsReported) {
  sim::SimFiles files;
  const bool existed = std::filesystem::exists(host::NO_CALL_LOG);
  host::CallLog none(host::NO_CALL_LOG, modem_test::WALL, 0);
  none.record(a_call());
  EXPECT_EQ(std::filesystem::exists(host::NO_CALL_LOG), existed);
  EXPECT_EQ(none.report(), "");

  const std::string missing = files.path("no-such-folder/calls.log").string();
  host::CallLog log(missing, modem_test::WALL, 0);
  log.record(a_call());
  log.record(a_call());
  EXPECT_EQ(log.report(), "call log " + missing +
                              ": 2 call(s) could not be written (No such file or directory)\n");
}

}  // namespace
