// Stepped faults: a task runs again and again with its Nth file operation failing, N = 1, 2, ...,
// until a run in which no operation failed; once with the fault transient (only the Nth fails)
// and once persistent (the Nth and every one after it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/faults.h"
#include "platform/machine.h"

namespace sim {

struct FaultStep {
  uint32_t nth = 1;
  bool persistent = false;
};

// Arms the step's fault; called by the task where the operation under test begins.
inline void arm_file_fault(const FaultStep& step) {
  pc::machine().faults().arm(pc::Fault::FILE_OPERATION, step.nth, step.persistent);
}

// Whether the armed fault failed an operation; disarms it, so the run can go on to its end.
inline bool take_file_fault() {
  auto& faults = pc::machine().faults();
  const bool fired = faults.fired(pc::Fault::FILE_OPERATION);
  faults.clear();
  return fired;
}

// Runs `task` for every step; the task arms the fault, checks what the failure left, and returns
// whether the fault fired. Stops at the first run in which it did not: the task then succeeded.
inline void step_file_faults(const std::function<bool(const FaultStep&)>& task,
                             uint32_t limit = 2000) {
  for (const bool persistent : {false, true}) {
    for (uint32_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(persistent ? "persistent" : "transient") +
                   " fault of file operation " + std::to_string(nth));
      const bool fired = task({nth, persistent});
      if (::testing::Test::HasFailure()) return;  // one failing step says enough
      if (nth == 1) {
        EXPECT_TRUE(fired) << "the task makes no file operation";
      }
      if (!fired) break;
      ASSERT_LT(nth, limit) << "the task never succeeds";
    }
  }
}

}  // namespace sim
