// The contact's name from the dialing window's text and the dial command sent under it.
#include "host/calls/dialing_window.h"

#include <gtest/gtest.h>

namespace {

TEST(DialingWindow, TheNameIsWhatLeavesNumberAndDigitsThatMakeTheCommand) {
  struct Case {
    const char* message;
    const char* command;
    const char* name;
  };
  const Case cases[] = {
      {"Dialing JOHN  555  123            ", "ATDT555,,,123            #", "JOHN"},
      {"Dialing MARY  ANN  555  12  9", "ATDT555  129#", "MARY  ANN"},
      {"Dialing A  B  B  5  1#", "ATDTB  5,1#", "A  B"},
      {"Dialing   555  1", "ATDT5551#", ""},
      {"Dialing JOHN  555  123", "ATDT556123#", ""},    // another number: not this window's call
      {"Dialing JOHN  555  123", "ATDT555,,124#", ""},  // other digits
      {"Dialing JOHN  555  123", "ATDT555,x123#", ""},  // more than commas between them
      {"Number to send 123", "ATDT555123#", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(host::contact_dialled(c.message, c.command), c.name);
  }
}

}  // namespace
