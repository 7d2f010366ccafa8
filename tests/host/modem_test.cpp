// The built-in modem's command mode: the AT grammar, echo, result codes, S registers, DTR.
#include <gtest/gtest.h>

#include "tests/host/modem_fixture.h"

namespace {

using modem_test::ModemTest;

// One exchange with the modem. `reply` is compared with the whole output, so a stray or missing
// character fails the case just as a wrong result code does.
struct CommandCase {
  const char* what;
  std::string typed;
  std::string reply;  // everything the modem sends back, echo included
};

// Commands on a line run from left to right up to the first error. In "ATXE0" the X fails, so E0
// is not carried out and the AT that follows is still echoed. A rubbed-out character is echoed but
// not run: "ATX", backspace, "E1" runs as "ATE1". The top bit is stripped before the echo as well,
// so C1h D4h comes back as 41h 54h, "AT".
TEST_F(ModemTest, CommandLinesGetTheirEchoAndResultCodes) {
  const std::string ok = "\r\nOK\r\n";
  const std::string error = "\r\nERROR\r\n";
  const CommandCase cases[] = {
      {"bare AT", "AT\r", "AT\r" + ok},
      {"lower case", "at e1 v1\r", "at e1 v1\r" + ok},
      {"noise before AT is ignored", "xyzAT\r", "xyzAT\r" + ok},
      {"unknown command", "ATX\r", "ATX\r" + error},
      {"an error stops the line", "ATXE0\rAT\r", "ATXE0\r" + error + "AT\r" + ok},
      {"echo off", "ATE0\rAT\r", "ATE0\r" + ok + ok},
      {"numeric codes", "ATV0\rATX\r", "ATV0\r0\rATX\r4\r"},
      {"quiet", "ATQ1\rAT\rATQ0\r", "ATQ1\rAT\rATQ0\r" + ok},
      {"reset puts echo, words and codes back", "ATE0V0Q1\rATZ\r", "ATE0V0Q1\r" + ok},
      {"reset ignores the rest of its line", "ATZX\r", "ATZX\r" + ok},
      {"out-of-range arguments", "ATE2\rATH2\rATZ2\r",
       "ATE2\r" + error + "ATH2\r" + error + "ATZ2\r" + error},
      {"hook", "ATH0\rATH1\rATH\r", "ATH0\r" + ok + "ATH1\r" + ok + "ATH\r" + ok},
      {"identity", "ATI0\r", "ATI0\r\r\npagedial built-in modem\r\n" + ok},
      {"identity out of range", "ATI9\r", "ATI9\r" + error},
      {"factory settings and line options", "ATE0&F&C1&D2\rAT\r",
       "ATE0&F&C1&D2\r" + ok + "AT\r" + ok},
      {"&C and &D ranges", "AT&C2\rAT&D4\rAT&X\rAT&\r",
       "AT&C2\r" + error + "AT&D4\r" + error + "AT&X\r" + error + "AT&\r" + error},
      {"backspace rubs out", "ATX\bE1\r", "ATX\bE1\r" + ok},
      {"backspace over the T", "AT\bT\r", "AT\bT\r" + ok},
      {"line feeds and other controls are ignored", "AT\n\x01\r", "AT\n\x01\r" + ok},
      {"A/ repeats the last line", "ATS7?\rA/", "ATS7?\r\r\n050\r\n" + ok + "A/\r\n050\r\n" + ok},
      {"A/ with no earlier line", "A/", "A/" + ok},
      {"too long a line", "AT" + std::string(256, 'E') + "\r",
       "AT" + std::string(256, 'E') + "\r" + error},
      {"parity bit is ignored", "\xC1\xD4\r", "AT\r" + ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings outlive a case, so each one starts with DTR dropped and raised and then ATZ, which
    // undoes an earlier E0, V0 or Q1. DTR has to be up before ATZ is sent, because characters sent
    // without it are dropped. The reply to ATZ is thrown away unchecked.
    modem.set_control(false, false, now);
    modem.set_control(true, true, now);
    send("ATZ\r");
    output();
    send(c.typed);
    EXPECT_EQ(output(), c.reply);
  }
}

TEST_F(ModemTest, SRegistersAreSetAndQueried) {
  const std::string ok = "\r\nOK\r\n";
  // Echo is off at the start of each case, so the replies hold only values and result codes. A
  // bare "=" or "?" acts on the register named last: "S8?=9?" prints 002, stores 9 and prints 009.
  // In "ATS7=1Z" the reset also turns echo back on, which is why the next line shows up in the
  // reply.
  const CommandCase cases[] = {
      {"defaults", "ATS2?S3?S6?S7?S8?S11?S12?\r",
       "\r\n043\r\n\r\n013\r\n\r\n002\r\n\r\n050\r\n\r\n002\r\n\r\n095\r\n\r\n050\r\n" + ok},
      {"set then query", "ATS7=30S7?\r", "\r\n030\r\n" + ok},
      {"selected register", "ATS8?=9?\r", "\r\n002\r\n\r\n009\r\n" + ok},
      {"numeric info text", "ATV0S12?\r", "050\r\n0\r"},
      {"value too big", "ATS8=256\r", "\r\nERROR\r\n"},
      {"no such register", "ATS38=1\r", "\r\nERROR\r\n"},
      {"reset restores them", "ATS7=1Z\rATE0S7?\r", ok + "ATE0S7?\r\r\n050\r\n" + ok},
      {"new line end", "ATS3=33\rAT!", "!\nOK!\n!\nOK!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lines end in a carriage return, which suits S3 at its default of 13. The case that sets
    // S3 to 33, the code of "!", is the last one, so no further set-up has to follow it.
    send("ATZ\rATE0\r");
    output();
    send(c.typed);
    EXPECT_EQ(output(), c.reply);
  }
}

TEST_F(ModemTest, ResultCodesInWordsAndNumbers) {
  const std::pair<host::ResultCode, const char*> codes[] = {
      {host::ResultCode::OK, "OK"},       {host::ResultCode::CONNECT, "CONNECT"},
      {host::ResultCode::RING, "RING"},   {host::ResultCode::NO_CARRIER, "NO CARRIER"},
      {host::ResultCode::ERROR, "ERROR"}, {host::ResultCode::NO_DIALTONE, "NO DIALTONE"},
      {host::ResultCode::BUSY, "BUSY"},   {host::ResultCode::NO_ANSWER, "NO ANSWER"},
  };
  // Matched to `codes` by position. The numbers skip 5: ERROR is 4 and NO DIALTONE is 6.
  const int numbers[] = {0, 1, 2, 3, 4, 6, 7, 8};
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_STREQ(host::result_text(codes[i].first), codes[i].second);
    EXPECT_EQ(static_cast<int>(codes[i].first), numbers[i]);
  }
}

TEST_F(ModemTest, WithoutDtrNothingIsTakenOrEchoed) {
  // The first argument is DTR. All five characters of "ATE0" and its carriage return are counted
  // as dropped, and echo staying on shows that the command was not run either.
  modem.set_control(false, true, now);
  send("ATE0\r");
  EXPECT_EQ(output(), "");
  EXPECT_EQ(modem.dropped_without_dtr(), 5u);
  EXPECT_TRUE(modem.settings().echo);
  modem.set_control(true, true, now);
  send("AT\r");
  EXPECT_EQ(output(), "AT\r\r\nOK\r\n");

  send("AT&D0\r");
  output();
  modem.set_control(false, true, now);
  send("AT\r");
  EXPECT_EQ(output(), "AT\r\r\nOK\r\n") << "&D0 ignores DTR";
}

TEST_F(ModemTest, DtrDropWithAmpersandD3Resets) {
  // The reset also puts the DTR mode itself back to 2, so &D3 does not survive the drop it reacts
  // to.
  send("ATE0V0&D3\r");
  output();
  modem.set_control(false, true, now);
  modem.set_control(true, true, now);
  EXPECT_TRUE(modem.settings().echo);
  EXPECT_TRUE(modem.settings().verbose);
  EXPECT_EQ(modem.settings().dtr_mode, 2);
}

TEST_F(ModemTest, StatusLinesAndFormat) {
  EXPECT_EQ(modem.modem_status(now), pc::LINE_DSR | pc::LINE_CTS);
  send("ATDT5\r");
  EXPECT_EQ(modem.modem_status(now) & pc::LINE_DCD, 0) << "a dialing modem has no carrier";
  // Dropping DTR ends the dialing, so that AT&C0 is read as a command and not taken as a key press
  // during the call. With &C0 carrier detect reads as on although no call is up.
  modem.set_control(false, false, now);
  modem.set_control(true, true, now);
  send("AT&C0\r");
  EXPECT_EQ(modem.modem_status(now), pc::LINE_DSR | pc::LINE_CTS | pc::LINE_DCD);
  EXPECT_EQ(modem.format(), (pc::LineFormat{1200, 8, 'N', 1}));
}

}  // namespace
