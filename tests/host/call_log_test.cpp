// The call log: what one line says, that it is appended whole (also by pagedials writing at
// once), and a log that cannot be written.
#include "host/calls/call_log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/host/child_check.h"
#include "tests/host/modem_fixture.h"
#include "tests/sim/sim_pc.h"

namespace {

// Call times are counted in microseconds, so this is one second in their unit. A call dialled at 1
// * SECOND on a log started with WALL and 0 is stamped 08:00:01.
constexpr uint64_t SECOND = 1000000;

// The tests start from this complete call and change only the fields under test. Changing a value
// here changes the expected text of nearly every case below.
host::TappedCall a_call() {
  host::TappedCall call;
  call.com_number = 1;
  call.route = "tty:/dev/ttyUSB0";
  call.contact = "JOHN";
  call.command = "ATDT555,,,123            #";
  call.dialled_us = 1 * SECOND;
  call.escaped = true;
  // 9,886,000 microseconds after dialling is 9.886 s, which the line rounds to one decimal: "+++
  // after 9.9 s".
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
         // An empty contact is written as a bare - without quotes, so it can't be mistaken for a
         // contact whose name is "-".
         c.contact.clear();
         // escaped_us keeps its old value here. The flag alone decides between "no +++" and a
         // time.
         c.escaped = false;
         c.replies.clear();
       },
       "COM1 tty:/dev/ttyUSB0 - \"ATDT555,,,123            #\" no +++: no reply"},
      {"control bytes shown, several replies, lost characters",
       [](host::TappedCall& c) {
         // The name stands between quotes in the line, so its own quote must come out as \" and
         // the tab as the four characters \x09. Otherwise the end of the name would be unclear.
         c.contact = "A\tB\"";
         c.command = "ATDT5\x1b[2J";
         // Replies are joined with a comma and a blank, while the lost characters follow after a
         // semicolon, so the remark can't be read as one more reply.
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
    // A fresh call for each case keeps one case's change from reaching the next.
    host::TappedCall call = a_call();
    c.change(call);
    EXPECT_EQ(host::describe_call(call), c.line);
  }
}

// What went wrong besides the replies, and a call to the built-in modem, each said after the
// replies; a name is written as `pagedial list` shows it.
TEST(CallLog, TheLineEndsWithWhatWentWrongAndWhetherATelephoneCallWasMade) {
  struct Case {
    const char* what;
    void (*change)(host::TappedCall&);
    bool utf8;
    const char* line;
  };
  // The count 3389529711 is above 2147483647, so it would not print correctly from a signed 32-bit
  // number. "ATDT" with 39 digits is 43 characters, 41 of them after AT, one more than the 40 the
  // remark names. Byte 8F is Å in code page 437: in UTF-8 it becomes C3 85, otherwise the text
  // \x8f.
  const Case cases[] = {
      {"received characters the host dropped",
       [](host::TappedCall& c) { c.received_lost = 3389529711u; }, false,
       "COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "NO CARRIER; 3389529711 received characters were lost (they came faster than the port "
       "takes them)"},
      {"a dial command of 41 characters after AT",
       [](host::TappedCall& c) { c.command = "ATDT" + std::string(39, '5'); }, false,
       "COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555555555555555555555555555555555555555\" +++ after "
       "9.9 s: NO CARRIER; the dial command has 41 characters after AT, more than the 40 many "
       "modems take"},
      {"the built-in modem, cut off",
       [](host::TappedCall& c) {
         c.route = "modem";
         c.built_in_modem = true;
         c.cut_off = true;
       },
       false,
       "COM1 modem \"JOHN\" \"ATDT555,,,123            #\" +++ after 9.9 s: NO CARRIER; the "
       "built-in modem was cut off while dialling, before the last digit; the built-in modem: no "
       "telephone call was made"},
      {"the device went away during the call", [](host::TappedCall& c) { c.line_went_away = true; },
       false,
       "COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "NO CARRIER; the device went away during the call"},
      {"a code page 437 name in a UTF-8 locale",
       [](host::TappedCall& c) { c.contact = "\x8fSA\""; }, true,
       "COM1 tty:/dev/ttyUSB0 \"\xc3\x85SA\\\"\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "NO CARRIER"},
      {"and outside one", [](host::TappedCall& c) { c.contact = "\x8fSA"; }, false,
       "COM1 tty:/dev/ttyUSB0 \"\\x8fSA\" \"ATDT555,,,123            #\" +++ after 9.9 s: "
       "NO CARRIER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::TappedCall call = a_call();
    c.change(call);
    EXPECT_EQ(host::describe_call(call, c.utf8), c.line);
  }
}

TEST(CallLog, LinesAreAppendedWithTheLocalTimeOfTheDialCommand) {
  // The stamps are in local time, so the zone must be fixed before they can be compared with
  // constant text.
  modem_test::use_utc();
  sim::SimFiles files;
  files.write("calls.log", "an earlier line\n");
  host::CallLog log(files.path("calls.log").string(), modem_test::WALL, 0);
  host::TappedCall call = a_call();
  log.record(call);
  // The call now starts at 1 + 65 = 66 s, so its stamp moves from 08:00:01 to 08:01:06, carrying
  // into the minutes.
  call.dialled_us += 65 * SECOND;
  log.record(call);
  EXPECT_EQ(files.read("calls.log"), "an earlier line\n2024-05-01 08:00:01 " +
                                         host::describe_call(a_call()) + "\n2024-05-01 08:01:06 " +
                                         host::describe_call(call) + "\n");
  EXPECT_EQ(log.report(), "");
}

// Several processes logging long lines at once (a modem that kept answering gives one of many
// kilobytes, more than a stream's buffer): every line comes out whole.
TEST(CallLog, PagedialsLoggingAtOnceNeverInterleaveALine) {
  modem_test::use_utc();
  sim::SimFiles files;
  const std::string path = files.path("calls.log").string();
  constexpr int WRITERS = 8;
  constexpr int CALLS = 25;
  const auto call_of = [](int writer) {
    host::TappedCall call = a_call();
    call.contact = "WRITER " + std::to_string(writer);
    // 3000 replies of two characters and 2999 separators of two make 11,998 characters, in one
    // line.
    call.replies.assign(3000, "OK");
    return call;
  };
  std::vector<pid_t> children;
  for (int writer = 0; writer < WRITERS; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child makes its own CallLog after the fork, so the writers share the file but no log
      // object.
      host::CallLog log(path, modem_test::WALL, 0);
      // The child reports a failed write through its exit status. It leaves by _exit, which runs
      // none of the destructors or exit handlers inherited from the parent, so the parent's files
      // object is destroyed only there.
      for (int i = 0; i < CALLS; ++i) log.record(call_of(writer));
      ::_exit(log.report().empty() ? 0 : 1);
    }
    children.push_back(child);
  }
  // The file is complete only once each child has ended, so it is read after this loop.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every call of one writer has the same time and text, so eight different lines cover all 200
  // written.
  std::set<std::string> whole;
  for (int writer = 0; writer < WRITERS; ++writer) {
    whole.insert("2024-05-01 08:00:01 " + host::describe_call(call_of(writer)));
  }
  std::istringstream log(files.read("calls.log"));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    ASSERT_TRUE(whole.count(line))
        << "line " << lines << " is not one call's: " << line.substr(0, 80) << "...";
  }
  // The set shows only that each line found is whole. The count of 8 * 25 = 200 also catches lost
  // or repeated lines.
  EXPECT_EQ(lines, WRITERS * CALLS);
}

TEST(CallLog, NoneKeepsNoLogAndALogThatCannotBeWrittenIsReported) {
  sim::SimFiles files;
  // A file of that name may already be there, so the test compares before and after instead of
  // expecting none.
  const bool existed = std::filesystem::exists(host::NO_CALL_LOG);
  host::CallLog none(host::NO_CALL_LOG, modem_test::WALL, 0);
  none.record(a_call());
  EXPECT_EQ(std::filesystem::exists(host::NO_CALL_LOG), existed);
  EXPECT_EQ(none.report(), "");

  const std::string missing = files.path("no-such-folder/calls.log").string();
  host::CallLog log(missing, modem_test::WALL, 0);
  log.record(a_call());
  // The second failure adds to the count, and report gives one message for both.
  log.record(a_call());
  EXPECT_EQ(log.report(), "call log " + missing +
                              ": 2 call(s) could not be written (No such file or directory)\n");
}

// A log that takes only part of a line (a full disk, here a file-size limit) keeps none of it, so
// that the next line written once there is room again does not begin on a cut-off one.
TEST(CallLog, ALineTheLogTakesOnlyPartOfIsTakenBackAndReported) {
  sim::SimFiles files;
  const std::string path = files.path("calls.log").string();
  files.write("calls.log", "an earlier line\n");
  const std::string answer = host_test::in_child(
      [&] {
        // By default this signal ends the process when a write passes the size limit. Ignored, it
        // lets the write fail with an error that the log can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The earlier line is 16 bytes with its line feed, so just 20 bytes of the new one fit.
        // The hard limit is lowered too, which an unprivileged process can't undo, hence the use
        // of in_child.
        const rlimit limit{16 + 20, 16 + 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no file-size limit");
        host::CallLog log(path, modem_test::WALL, 0);
        log.record(a_call());
        return log.report();
      },
      {});
  EXPECT_EQ(files.read("calls.log"), "an earlier line\n");
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the line's full length open.
  EXPECT_EQ(answer.rfind(
                "call log " + path + ": 1 call(s) could not be written (only 20 of a line's ", 0),
            0u)
      << answer;
}

}  // namespace
