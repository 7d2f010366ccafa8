/*
 * Runs a table of settings and modem.dat contents through host::modem_port_advice and compares
 * each message whole. The advice turns on what the file holds: a port without a line, a port other
 * than 1 or 2, no digit, or no file at all.
 */
#include "host/settings/modem_port_advice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ModemPortAdvice, NamesTheSettingThatGivesThePortALineOrSaysToRemoveModemDat) {
  host::Settings defaults;
  host::Settings com2_none;
  // The index counts from zero, so com[1] is COM2, the port "2\r\n" names in the first case.
  com2_none.com[1] = "none";
  const struct {
    const char* what;
    // Held by reference: both Settings objects must outlive the table.
    const host::Settings& settings;
    // nullopt means there is no modem.dat, while "" is a file with nothing in it; their advice
    // differs.
    std::optional<std::string> modem_dat;
    const char* advice;
  } cases[] = {
      {"a port without a line", com2_none, "2\r\n",
       "modem.dat names COM2 for the modem, and COM2 has no line (none): give it one with "
       "--com2=modem (or PAGEDIAL_COM2=modem) or another device of --help, or remove modem.dat "
       "to be asked for the port again"},
      {"a port the driver does not know", defaults, "3\r\n",
       "modem.dat names COM3 for the modem, and the modem must be on COM1 or COM2: put 1 or 2 in "
       "modem.dat, or remove modem.dat to be asked for the port again"},
      {"no digit", defaults, "x",
       "modem.dat names no port (it should hold 1 or 2): remove "
       "modem.dat to be asked for the port again"},
      {"an empty file", defaults, "",
       "modem.dat names no port (it should hold 1 or 2): remove "
       "modem.dat to be asked for the port again"},
      {"no modem.dat", defaults, std::nullopt,
       "the modem's port must be COM1 or COM2 with a line on it, as --com1=modem (or "
       "PAGEDIAL_COM1=modem) gives COM1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::modem_port_advice(c.settings, c.modem_dat), c.advice);
  }
}

}  // namespace
