// Golden screens: the 80 x 25 screen as UTF-8 text (and, where colour matters, its attributes)
// kept in tests/golden/ for a person to read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/sim_pc.h"

namespace sim {

// The screen's attributes as 25 lines of 80 two-digit hexadecimal numbers.
std::string attribute_map(const SimPc& pc);
// The screen text, then a blank line and the attribute map.
std::string screen_with_attributes(const SimPc& pc);

// Compares `actual` with tests/golden/<name>.txt. When the file is missing or differs, the actual
// text is written to <build>/golden/<name>.txt for review and the comparison fails with the lines
// that differ; a missing golden file never passes.
::testing::AssertionResult matches_golden(const std::string& name, const std::string& actual);

}  // namespace sim
