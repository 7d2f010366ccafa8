// The line tap on byte streams as a modem and the program exchange them.
#include "host/calls/line_tap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/modem/result_codes.h"
#include "platform/backend.h"

namespace {

// 10 bits at 1200 baud take 8333.3 us, rounded up to whole microseconds.
constexpr uint64_t CHAR_US = 8334;
constexpr uint64_t SECOND = 1000000;

// One step of a conversation: what the program sends (or sends into a line that drops it), what
// the modem answers (or the host drops of it), time passing, the program being stopped, the
// built-in modem cutting a dial off, or the device going away (and coming back).
struct Step {
  enum Kind { SEND, DROPPED, ANSWER, HELD, TAKEN, LOST, WAIT, OVERRUN, STOP, CUT_OFF, GONE } kind;
  std::string text;
  uint64_t us = 0;
};
Step send(std::string text) {
  return {Step::SEND, std::move(text)};
}
Step answer(std::string text) {
  return {Step::ANSWER, std::move(text)};
}
Step wait(uint64_t us) {
  return {Step::WAIT, {}, us};
}
Step dropped(std::string text) {
  return {Step::DROPPED, std::move(text)};
}
Step lost(std::string text) {
  return {Step::LOST, std::move(text)};
}
// What the modem answers into the host's line, which holds it until the UART takes it in.
Step held(std::string text) {
  return {Step::HELD, std::move(text)};
}
Step taken() {
  return {Step::TAKEN, {}};
}

struct Watched {
  std::vector<host::TappedCall> calls;
  std::vector<std::string> failures;  // as they came, with the replies before them
  uint64_t now = 0;
  uint64_t dropped = 0;        // what the line underneath has dropped
  uint64_t received_lost = 0;  // what the host dropped of what came
  uint64_t cut_off = 0;        // dials the built-in modem saw cut off
  uint64_t departures = 0;     // times the device went away
  std::string waiting;         // what the line holds that the UART has not taken in

  host::LineTap tap{2, "modem", listener(), counts()};

  host::LineCounts counts() {
    host::LineCounts c;
    c.dropped = [this] { return dropped; };
    c.received_lost = [this] { return received_lost; };
    c.dials_cut_off = [this] { return cut_off; };
    c.departures = [this] { return departures; };
    c.waiting = [this] { return waiting.size(); };
    return c;
  }

  host::LineTap::Listener listener() {
    host::LineTap::Listener l;
    l.contact_name = [](const std::string&) { return std::string("JOHN"); };
    l.failure_reply = [this](const host::TappedCall& call, const std::string& reply) {
      failures.push_back(std::to_string(call.replies.size()) + " " + reply);
    };
    l.call_ended = [this](const host::TappedCall& call) { calls.push_back(call); };
    return l;
  }

  void run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::SEND:
        case Step::DROPPED:
        case Step::ANSWER:
        case Step::OVERRUN:
          for (char c : step.text) {
            const auto byte = static_cast<uint8_t>(c);
            if (step.kind == Step::SEND || step.kind == Step::DROPPED) {
              tap.sent(byte, now);  // as the tapped line does: the tap sees it, then the line
              if (step.kind == Step::DROPPED) ++dropped;
            } else {
              tap.received(byte, step.kind == Step::OVERRUN ? pc::RX_OVERRUN : 0, now);
            }
            now += CHAR_US;
          }
          break;
        case Step::HELD:
          waiting += step.text;
          break;
        case Step::TAKEN:
          for (char c : std::exchange(waiting, {})) {
            tap.received(static_cast<uint8_t>(c), 0, now);
            now += CHAR_US;
          }
          break;
        case Step::LOST:
          received_lost += step.text.size();
          break;
        case Step::CUT_OFF:
          ++cut_off;
          break;
        case Step::GONE:
          ++departures;
          break;
        case Step::STOP:
          tap.stop();
          break;
        case Step::WAIT:
          now += step.us;
          tap.advance(now);
          break;
      }
    }
  }
};

const std::string DIAL = "ATDT555,,,123            #";

// The one call a conversation makes, with the tap closed after it.
host::TappedCall only_call(const std::vector<Step>& steps) {
  Watched w;
  w.run(steps);
  // Ends a call that is still open, be it for lack of a "+++" or because its reply window has not
  // run out.
  w.tap.close();
  // ASSERT_EQ needs a function returning void, so a missing call is noted here and an empty one is
  // returned for the caller's checks to fail on.
  EXPECT_EQ(w.calls.size(), 1u);
  return w.calls.empty() ? host::TappedCall{} : w.calls[0];
}

TEST(LineTap, FindsTheCallAndCollectsTheModemsResultLines) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> replies;
    bool escaped;
  };
  const Case cases[] = {
      {"the normal numeric page: NO CARRIER after +++",
       {send("\r"), send(DIAL + "\r"), wait(9 * SECOND), send("+++"), answer("\r\nNO CARRIER\r\n")},
       {"NO CARRIER"},
       true},
      {"the modem's echo and echoed escape characters are no replies",
       {send(DIAL + "\r"), answer(DIAL + "\r"), wait(SECOND), send("+++"),
        answer("+++\r\nNO CARRIER\r\n")},
       {"NO CARRIER"},
       true},
      {"numeric result codes (V0) told with their words",
       {send(DIAL + "\r"), answer("7\r"), send("+++"), answer("3\r")},
       {"BUSY (7)", "NO CARRIER (3)"},
       true},
      {"numbers above 8, known and not",
       {send(DIAL + "\r"), answer("24\r12\r"), send("+++")},
       {"DELAYED (24)", "result code 12"},
       true},
      {"lower case and blanks around a reply",
       {send(DIAL + "\r"), answer("\r\n  busy \r\n"), send("+++")},
       {"BUSY"},
       true},
      {"CONNECT with its speed",
       {send(DIAL + "\r"), answer("\r\nCONNECT 1200\r\n"), send("+++")},
       {"CONNECT 1200"},
       true},
      {"lines that are no result are left out",
       {send(DIAL + "\r"), answer("\r\nHELLO\r\n\r\nOK\r\n"), send("+++")},
       {"OK"},
       true},
      {"replies after the window belong to no call",
       {send(DIAL + "\r"), send("+++"), wait(host::LineTap::REPLY_WINDOW_US), answer("\r\nOK\r\n")},
       {},
       true},
      {"a call cut off before its +++",
       {send(DIAL + "\r"), answer("\r\nNO DIALTONE")},
       {"NO DIALTONE"},
       false},
      {"a reply whole as the window closes, its line end after it",
       {send(DIAL + "\r"), send("+++"), answer("\r\nBUSY"), wait(host::LineTap::REPLY_WINDOW_US),
        answer("\r\n")},
       {"BUSY"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::TappedCall call = only_call(c.steps);
    EXPECT_EQ(call.com_number, 2);
    EXPECT_EQ(call.route, "modem");
    EXPECT_EQ(call.contact, "JOHN");
    EXPECT_EQ(call.command, DIAL);
    EXPECT_EQ(call.replies, c.replies);
    EXPECT_EQ(call.escaped, c.escaped);
    EXPECT_FALSE(call.characters_lost);
  }
}

TEST(LineTap, CommandsThatDialNothingMakeNoCall) {
  Watched w;
  // "AT&D2" has a D that does not dial, and the ERROR comes with no call to belong to, so it is
  // not told as a failure. The last line is longer than LINE_LIMIT and, although it ends in
  // "ATD5", must not be taken for a dial.
  w.run({send("\r"), send("ATZ\r"), send("AT&D2\r"), send("+++"), answer("\r\nERROR\r\n"),
         send("ATH0\r"), send(std::string(host::LineTap::LINE_LIMIT, 'A') + "TD5\r")});
  w.tap.close();
  EXPECT_TRUE(w.calls.empty());
  EXPECT_TRUE(w.failures.empty());
}

TEST(LineTap, TheWindowClosesTwoSecondsAfterThePlusesAndTellsTheTimes) {
  Watched w;
  w.run({send(DIAL + "\r")});
  // The call is dated by the CR that ends the dial command, sent one character time before `now`.
  const uint64_t dialled = w.now - CHAR_US;
  w.run({wait(9 * SECOND)});
  const uint64_t escaped = w.now;
  w.run({send("+++")});
  EXPECT_TRUE(w.tap.call_open());
  // The window runs from the third "+", two character times after the first, while `escaped_us`
  // below is the time of the first.
  EXPECT_EQ(w.tap.next_deadline_us(), escaped + 2 * CHAR_US + host::LineTap::REPLY_WINDOW_US);
  // The clock already stands one character time past the third "+", so this wait stops 1 us short
  // of the deadline and the next one lands on it.
  w.run({wait(host::LineTap::REPLY_WINDOW_US - CHAR_US - 1)});
  EXPECT_TRUE(w.calls.empty());
  w.run({wait(1)});
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_FALSE(w.tap.call_open());
  EXPECT_EQ(w.calls[0].dialled_us, dialled);
  EXPECT_EQ(w.calls[0].escaped_us, escaped);
}

TEST(LineTap, AFailureReplyIsToldAtOnceAndANewDialEndsTheLastCall) {
  Watched w;
  // The echoed dial command comes first and must not count as a reply, or the failure would be
  // told with a 2.
  w.run({send(DIAL + "\r"), answer(DIAL + "\r\r\nBUSY\r\n")});
  EXPECT_EQ(w.failures, std::vector<std::string>{"1 BUSY"});
  EXPECT_TRUE(w.calls.empty()) << "the call stays open for its +++";
  // No time passes between the "+++" and the new dial, so it is the dial and not the window that
  // ends the first call.
  w.run({send("+++"), send("ATDT666#\r")});
  ASSERT_EQ(w.calls.size(), 1u);
  ASSERT_NE(w.calls[0].failure(), nullptr);
  EXPECT_EQ(*w.calls[0].failure(), "BUSY");
  // Without a "+++" no escape is noted for the second call, and closing the tap makes sure it has
  // ended before it is looked at.
  w.run({answer("\r\nNO ANSWER\r\n"), wait(host::LineTap::REPLY_WINDOW_US)});
  w.tap.close();
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[1].command, "ATDT666#");
  EXPECT_EQ(w.calls[1].replies, std::vector<std::string>{"NO ANSWER"});
  EXPECT_FALSE(w.calls[1].escaped);
  EXPECT_EQ(w.failures, (std::vector<std::string>{"1 BUSY", "1 NO ANSWER"}));
}

// Besides its replies a call counts what it heard from the line at all (nothing is a failure of
// its own) and what the line underneath lost or cut off while it was open.
TEST(LineTap, ACallCountsWhatItHeardAndWhatTheLineLostOrCutOff) {
  const Step cut_off{Step::CUT_OFF, {}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint64_t heard;
    uint64_t lost;
    bool cut_off;
  };
  const Case cases[] = {
      {"silence", {send(DIAL + "\r"), send("+++"), wait(3 * SECOND)}, 0, 0, false},
      {"the echo of the dial command as it goes out",
       {send("AT"), answer("AT"), send(DIAL.substr(2) + "\r"), answer(DIAL.substr(2) + "\r"),
        send("+++")},
       DIAL.size() + 1,
       0,
       false},
      {"an earlier command's echo and reply are not the call's",
       {send("ATZ\r"), answer("ATZ\r\r\nOK\r\n"), send(DIAL + "\r"), send("+++")},
       0,
       0,
       false},
      {"what comes after the window is not the call's",
       {send(DIAL + "\r"), send("+++"), wait(host::LineTap::REPLY_WINDOW_US), answer("OK\r")},
       0,
       0,
       false},
      {"a reply to an earlier command that the UART took in only after the dial began",
       {send("\r"), held("ABC\r"), send(DIAL + "\r"), taken(), send("+++"), wait(3 * SECOND)},
       0,
       0,
       false},
      {"characters the host dropped while the call was open, and none before it",
       {lost("xxx"), send(DIAL + "\r"), answer("ab"), lost("12345"), send("+++")},
       2,
       5,
       false},
      {"a dial the built-in modem saw cut off",
       {send(DIAL + "\r"), cut_off, send("+++")},
       0,
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::TappedCall call = only_call(c.steps);
    EXPECT_EQ(call.characters_heard, c.heard);
    EXPECT_EQ(call.received_lost, c.lost);
    EXPECT_EQ(call.cut_off, c.cut_off);
  }
}

// A device that went away while the call was open (a modem switched off or unplugged, back by
// the +++) may have taken the call with it; one that went before the dial command or after the
// replies did not.
TEST(LineTap, ACallTellsThatTheDeviceWentAwayWhileItWasOpen) {
  const Step gone{Step::GONE, {}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool went_away;
  };
  const Case cases[] = {
      {"gone after the echo of the dial command, back for the +++",
       {send(DIAL + "\r"), answer(DIAL + "\r"), gone, wait(SECOND), send("+++")},
       true},
      {"gone while the replies are due",
       {send(DIAL + "\r"), send("+++"), gone, answer("\r\nNO CARRIER\r\n")},
       true},
      {"gone and back before the dial command",
       {send("ATZ\r"), gone, send(DIAL + "\r"), send("+++"), answer("\r\nNO CARRIER\r\n")},
       false},
      {"gone once the replies' window has passed",
       {send(DIAL + "\r"), send("+++"), wait(host::LineTap::REPLY_WINDOW_US), gone},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(only_call(c.steps).line_went_away, c.went_away);
  }
}

TEST(LineTap, AnOverrunDuringTheCallCountsAsLostCharacters) {
  Watched w;
  // The overrun falls on a bare line end, which makes no reply, so the flag has to come from the
  // receive error itself.
  w.run({send(DIAL + "\r"), Step{Step::OVERRUN, "\r\n"}, send("+++")});
  w.tap.close();
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_TRUE(w.calls[0].characters_lost);
}

TEST(LineTap, WhatTheLineDroppedAndAStopBeforeThePlusesBelongToTheCall) {
  const Step stop{Step::STOP, {}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint64_t dropped;
    bool escaped;
  };
  // The line's drop count runs on over its whole life, so the tap has to take the difference over
  // the call: the "\r" or "ATZ\r" dropped before the dial is left out. After a stop the count
  // stands still, which is why the three lost "+" of the third case give 0.
  const Case cases[] = {
      {"a page into a line with no one there",
       {dropped("\r"), dropped(DIAL + "\r"), wait(SECOND), dropped("+++")},
       DIAL.size() + 1 + 3,
       true},
      {"a dial command half dropped: only what was lost of the call counts",
       {dropped("ATZ\r"), send(DIAL.substr(0, 9)), dropped(DIAL.substr(9) + "\r"), send("+++")},
       DIAL.size() - 9 + 1,
       true},
      {"stopped during the wait: the +++ into the hung-up line makes no escape",
       {send(DIAL + "\r"), wait(SECOND), stop, dropped("+++")},
       0,
       false},
      {"stopped once the +++ is out: the call stays whole",
       {send(DIAL + "\r"), send("+++"), stop, answer("\r\nNO CARRIER\r\n")},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::TappedCall call = only_call(c.steps);
    EXPECT_EQ(call.command, DIAL);
    EXPECT_EQ(call.characters_dropped, c.dropped);
    EXPECT_EQ(call.escaped, c.escaped);
  }
}

// The UART takes a character only once the program has read the last, so an earlier command's
// reply may still wait in the line as the dial command goes out: it is none of the call's.
TEST(LineTap, AnEarlierReplyTakenInDuringTheCallIsNotItsReply) {
  Watched w;
  w.run({send("ATH\r"), held("ATH\r\r\nBUSY\r\n"), send(DIAL + "\r"), taken(), send("+++"),
         answer("\r\nNO CARRIER\r\n")});
  w.tap.close();
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_EQ(w.calls[0].replies, std::vector<std::string>{"NO CARRIER"});
  EXPECT_EQ(w.calls[0].characters_heard, 14u);
  EXPECT_TRUE(w.failures.empty());
}

TEST(LineTap, FailureRepliesAreThoseOfModemsThatDidNotDial) {
  for (const char* reply : {"BUSY", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "ERROR", "DELAYED",
                            "BLACKLISTED", "BLACKLIST FULL", "BUSY (7)", "ERROR (4)",
                            "NO DIALTONE (6)", "NO ANSWER (8)", "DELAYED (24)", "BLACKLISTED (32)",
                            "DELAYED (88)", "BLACKLISTED (89)", "BLACKLIST FULL (90)"}) {
    EXPECT_TRUE(host::is_failure_reply(reply)) << reply;
  }
  for (const char* reply : {"OK", "NO CARRIER", "CONNECT", "CONNECT 1200", "RING", "VOICE",
                            "NO CARRIER (3)", "OK (0)", "result code 12"}) {
    EXPECT_FALSE(host::is_failure_reply(reply)) << reply;
  }
}

// The words a reply line is read as: the same table the built-in modem answers from.
TEST(LineTap, RepliesAreReadAsTheModemTableHasThem) {
  struct Case {
    const char* line;
    const char* reply;  // "" when the line is no reply
  };
  const Case cases[] = {
      {"\r\nBLACKLIST FULL\r\n", "BLACKLIST FULL"},
      {"\r\nNo Dial Tone\r\n", "NO DIAL TONE"},
      {"90\r", "BLACKLIST FULL (90)"},
      {"07\r", "BUSY (07)"},
      {"\r\nCONNECT 2400/REL\r\n", "CONNECT 2400/REL"},
      {"1234\r", ""},  // no modem's number
      {"\r\nATDT555\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const host::TappedCall call = only_call({send(DIAL + "\r"), answer(c.line), send("+++")});
    const std::vector<std::string> expected =
        *c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>{};
    EXPECT_EQ(call.replies, expected);
  }
  for (const host::ResultWord& entry : host::RESULT_WORDS) {
    if (entry.number < 0) continue;
    SCOPED_TRACE(entry.word);
    const host::TappedCall call =
        only_call({send(DIAL + "\r"), answer(std::to_string(entry.number) + "\r"), send("+++")});
    ASSERT_EQ(call.replies.size(), 1u);
    EXPECT_EQ(host::is_failure_reply(call.replies[0]), entry.failure);
  }
}

}  // namespace
