// The built-in modem's calls: dial strings and their timing, the wait for carrier, the guarded
// "+++" escape, calls aborted by a character, and the log line of each.
#include <gtest/gtest.h>

#include <vector>

#include "tests/host/modem_fixture.h"

namespace {

using modem_test::ModemTest;
using modem_test::SECOND;

const std::string STAMP = "2024-05-01 08:00:00 COM2 1200 8N1: ";

struct DialCase {
  const char* what;
  host::PhoneLine phone;
  std::string command;  // sent after "ATE0"
  std::string reply;    // after the whole call
  // Empty when no call is made: the test then expects no log line and no timer wake, as for the
  // two dial strings answered with ERROR.
  std::string log;      // the call's log line after the stamp
};

class ModemDialTest : public ModemTest {};

TEST_F(ModemDialTest, DialStringsTheirTimingAndTheirLogLines) {
  using host::PhoneLine;
  // Expected times add up the steps. With S6=0, S8=5, S11=50 and S7=10 there is no wait before
  // dialing, two tones take 100 ms each, the comma 5 s and the carrier wait 10 s, so 15.2 s. "No
  // answer" is 2 s, one tone of 190 ms and S7=20, which gives 22.19 s, logged as 22.2.
  const DialCase cases[] = {
      {"the pager call with nobody typing", PhoneLine::PAGER_ANSWERS,
       "ATDT555,,,123            #\r", "\r\nNO CARRIER\r\n",
       // 2 s before dialing, 7 tones of 190 ms, 3 pauses of 2 s, then S7.
       "dialled 555, pause 2 s, pause 2 s, pause 2 s, sent 123#; "
       "no carrier within 50 s after 59.3 s: NO CARRIER"},
      {"registers set the pauses", PhoneLine::PAGER_ANSWERS, "ATS6=0S7=10S8=5S11=50DT1,2\r",
       "\r\nNO CARRIER\r\n",
       "dialled 1, pause 5 s, sent 2; no carrier within 10 s after 15.2 s: "
       "NO CARRIER"},
      {"pulse dialing", PhoneLine::PAGER_ANSWERS, "ATS7=1DP10*#\r", "\r\nNO CARRIER\r\n",
       // 1 and 10 pulses of 100 ms, 750 ms after each digit; * and # have no pulses
       "dialled 10 by pulses; no carrier within 1 s after 5.6 s: NO CARRIER"},
      {"punctuation is for people", PhoneLine::PAGER_ANSWERS, "ATS7=1DT(555) 123-45.67\r",
       "\r\nNO CARRIER\r\n", "dialled 5551234567; no carrier within 1 s after 4.9 s: NO CARRIER"},
      {"the other modifiers", PhoneLine::PAGER_ANSWERS, "ATS7=1DT1W2@3!4ABCD\r",
       "\r\nNO CARRIER\r\n",
       "dialled 1, waited for dial tone, sent 2, waited for a quiet answer, sent 3, flashed the "
       "hook, sent 4ABCD; no carrier within 1 s after 12.0 s: NO CARRIER"},
      {"empty dial string", PhoneLine::PAGER_ANSWERS, "ATS7=3D\r", "\r\nNO CARRIER\r\n",
       "nothing dialled; no carrier within 3 s after 5.0 s: NO CARRIER"},
      {"a letter that is no dial modifier", PhoneLine::PAGER_ANSWERS, "ATDT55X\r", "\r\nERROR\r\n",
       ""},
      {"nothing may follow the semicolon", PhoneLine::PAGER_ANSWERS, "ATDT5;5\r", "\r\nERROR\r\n",
       ""},
      {"no dial tone", PhoneLine::NO_DIAL_TONE, "ATDT5\r", "\r\nNO DIALTONE\r\n",
       "nothing dialled; no dial tone after 2.0 s: NO DIALTONE"},
      {"busy", PhoneLine::BUSY, "ATV0DT5\r", "7\r", "dialled 5; busy after 4.2 s: BUSY"},
      {"no answer", PhoneLine::NO_ANSWER, "ATS7=20DT5@9\r", "\r\nNO ANSWER\r\n",
       "dialled 5; no answer after 22.2 s: NO ANSWER"},
      {"numeric no dial tone", PhoneLine::NO_DIAL_TONE, "ATV0DT5\r", "6\r",
       "nothing dialled; no dial tone after 2.0 s: NO DIALTONE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clock and modem start afresh for each case, so registers set by one dial string cannot reach
    // the next and the stamp is the same every time.
    now = 5 * SECOND;
    modem = host::Modem(2, now, modem_test::WALL, c.phone);
    modem.set_format({1200, 8, 'N', 1});
    modem.set_control(true, true, now);
    send("ATE0\r");
    // Discards the echo and result of ATE0, which would otherwise come before the reply under
    // test.
    output();
    send(c.command);
    // Only wakes during the wait below count, not those from setting up.
    timer_wakes = 0;
    // Longer than the longest case, 59.3 s, so each call has ended by itself before the checks.
    wait(120 * SECOND);
    EXPECT_EQ(output(), c.reply);
    // The steps of dialing change nothing the program sees: the host wakes for the result alone.
    EXPECT_EQ(timer_wakes, c.log.empty() ? 0 : 1);
    const auto lines = log();
    EXPECT_EQ(lines.size(), c.log.empty() ? 0u : 1u);
    // The size check above does not stop the test, so this guards the index when a line is
    // missing.
    if (lines.size() == 1) {
      EXPECT_EQ(lines[0], STAMP + c.log);
    }
    EXPECT_FALSE(modem.off_hook());
  }
}

// A character the host sends after `delay_us` of silence.
struct Typed {
  // Counted from the character before, or from the end of the dial command for the first one; 0
  // sends it back to back.
  uint64_t delay_us;
  char byte;
};

struct EscapeCase {
  const char* what;
  std::string command;  // the dial, after "ATE0"
  std::vector<Typed> typed;
  std::string reply;
  std::string log;
};

// Dialing 5 takes 2.19 s, so a character after 3 s falls in the carrier wait. There "+++" is held
// until the guard time after it has passed: typed at 3.0 s, it ends the call at 4.0 s. Anything
// that breaks the pattern aborts the call, and the log shows the characters held until then.
TEST_F(ModemDialTest, EscapeNeedsGuardTimeOfSilenceOnBothSides) {
  constexpr uint64_t MS = 1000;
  const auto plus3 = [](uint64_t first) {
    return std::vector<Typed>{{first, '+'}, {0, '+'}, {0, '+'}};
  };
  // Takes the list by value, so the extra character goes on a copy.
  auto with = [](std::vector<Typed> typed, Typed more) {
    typed.push_back(more);
    return typed;
  };
  const std::string no_carrier = "\r\nNO CARRIER\r\n";
  // In the last case the carrier wait ends at 2.19 + 3 = 5.19 s, before the guard time of a "+++"
  // typed at 4.5 s is over at 5.5 s, so the result is NO CARRIER and not OK.
  const EscapeCase cases[] = {
      {"guarded +++ ends the call", "ATS7=30DT5\r", plus3(3 * SECOND), "\r\nOK\r\n",
       "dialled 5; ended by \"+++\" after 4.0 s: OK"},
      {"too soon after the last character", "ATS6=0S7=30DT\r", plus3(500 * MS), no_carrier,
       "nothing dialled; aborted by \"+\" while waiting for carrier after 0.5 s: NO CARRIER"},
      {"too long between escape characters",
       "ATS7=30DT5\r",
       {{3 * SECOND, '+'}, {1500 * MS, '+'}, {0, '+'}},
       no_carrier,
       "dialled 5; aborted by \"+\" while waiting for carrier after 4.0 s: NO CARRIER"},
      {"a fourth escape character", "ATS7=30DT5\r", with(plus3(3 * SECOND), {0, '+'}), no_carrier,
       "dialled 5; aborted by \"++++\" while waiting for carrier after 3.0 s: NO CARRIER"},
      {"a character within the guard time after", "ATS7=30DT5\r",
       with(plus3(3 * SECOND), {500 * MS, 'x'}), no_carrier,
       "dialled 5; aborted by \"+++x\" while waiting for carrier after 3.5 s: NO CARRIER"},
      {"no guard time with S12=0", "ATS12=0S7=30DT5\r", plus3(3 * SECOND), "\r\nOK\r\n",
       "dialled 5; ended by \"+++\" after 3.0 s: OK"},
      {"S2 above 127 has no escape", "ATS2=200S7=30DT5\r", plus3(3 * SECOND), no_carrier,
       "dialled 5; aborted by \"+\" while waiting for carrier after 3.0 s: NO CARRIER"},
      {"another escape character",
       "ATS2=42S7=30DT5\r",
       {{3 * SECOND, '*'}, {0, '*'}, {0, '*'}},
       "\r\nOK\r\n",
       "dialled 5; ended by \"***\" after 4.0 s: OK"},
      {"the carrier wait runs out first", "ATS7=3DT5\r", plus3(4500 * MS), no_carrier,
       "dialled 5; no carrier within 3 s after 5.2 s: NO CARRIER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now = 5 * SECOND;
    modem = host::Modem(2, now, modem_test::WALL);
    modem.set_control(true, true, now);
    send("ATE0\r");
    send(c.command);
    output();
    for (const Typed& t : c.typed) {
      wait(t.delay_us);
      send(std::string(1, t.byte));
    }
    // Long enough for the guard time and for S7=3 to run out, but far short of S7=30, so a NO
    // CARRIER in those cases comes from the abort and not from the timeout.
    wait(10 * SECOND);
    EXPECT_EQ(output(), c.reply);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], STAMP + c.log);
  }
}

TEST_F(ModemDialTest, AnyCharacterWhileDialingAbortsTheCall) {
  const struct {
    const char* what;
    uint64_t delay_us;
    char byte;
    std::string log;
  } cases[] = {
      {"during a pause", 3 * SECOND, 'x',
       "dialled 555; aborted by \"x\" while dialling after 3.0 s: NO CARRIER"},
      {"before the dial tone", SECOND, '+',
       "nothing dialled; aborted by \"+\" while dialling after 1.0 s: NO CARRIER"},
      {"a line feed after the CR", 0, '\n',
       "nothing dialled; aborted by \"\\n\" while dialling after 0.0 s: NO CARRIER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The modem is kept between cases, so ATZ resets it and ATE0 turns the echo off again. The
    // clock runs on too, which is why the stamp is cut off below instead of compared.
    send("ATZ\rATE0\r");
    send("ATDT555,,,123#\r");
    output();
    // After 3 s the three tones are done at 2.57 s and the first pause runs until 4.57 s; a pause
    // cut short is not logged.
    wait(c.delay_us);
    send(std::string(1, c.byte));
    EXPECT_EQ(output(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(modem.off_hook());
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(STAMP.size()), c.log);
    send("AT\r");
    EXPECT_EQ(output(), "\r\nOK\r\n") << "back in command mode";
  }
}

TEST_F(ModemDialTest, SemicolonKeepsTheLineForMoreDialing) {
  send("ATE0\r");
  output();
  send("ATDT555;\r");
  wait(SECOND);
  EXPECT_EQ(output(), "") << "still dialing";
  // Three seconds in all, past the 2.57 s that the dial tone wait and three tones need.
  wait(2 * SECOND);
  EXPECT_EQ(output(), "\r\nOK\r\n");
  EXPECT_TRUE(modem.off_hook());
  send("ATDT123#;\r");
  // Four tones take 0.76 s; another 2 s wait for dial tone would push the OK past this second.
  wait(SECOND);  // no dial tone wait on a line already held
  EXPECT_EQ(output(), "\r\nOK\r\n");
  send("AT\rATH\r");
  EXPECT_EQ(output(), "\r\nOK\r\n\r\nOK\r\n");
  EXPECT_FALSE(modem.off_hook());
  // Both dial strings share one line, because the call lasts until the line is hung up.
  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], STAMP + "dialled 555, sent 123#; hung up by ATH after 4.1 s");

  send("ATH1\r");
  wait(SECOND);
  send("ATZ\r");
  // Holds only the new call, since log() hands over each line once.
  lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(STAMP.size()), "off hook; reset by ATZ after 1.0 s");
}

TEST_F(ModemDialTest, DroppingDtrEndsTheCallWithoutAResult) {
  send("ATE0\rATDT555,,,123\r");
  output();
  wait(3 * SECOND);
  // The first argument is DTR. Unlike an abort by a character, this ends the call with no result
  // sent to the program.
  modem.set_control(false, true, now);
  EXPECT_FALSE(modem.off_hook());
  EXPECT_EQ(output(), "");
  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(STAMP.size()), "dialled 555; DTR dropped after 3.0 s");

  // &D1 leaves a held line alone: the modem is in command mode already.
  modem.set_control(true, true, now);
  send("AT&D1DT5;\r");
  // Dialing is over after 2.19 s, so DTR drops when the semicolon has already brought back command
  // mode.
  wait(3 * SECOND);
  modem.set_control(false, true, now);
  EXPECT_TRUE(modem.off_hook());
  modem.set_control(true, true, now);
  // Closing ends the call still held, which is what writes its log line.
  modem.close(now);
  lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(STAMP.size()), "dialled 5; line closed after 3.0 s");
}

}  // namespace
