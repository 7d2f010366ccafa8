// The terminal going away while the phone list is edited: the program leaves as a user pressing
// Esc would, so what was typed is saved; a program that cannot leave is broken off.
#include <gtest/gtest.h>

#include <string>

#include "app/main_sequence.h"
#include "platform/machine.h"
#include "platform/run.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/sim_pc.h"

namespace {

TEST(HangUp, WhatWasTypedIsSavedAndSorted) {
  sim::SimPc pc;
  pc.type_text("zed");
  pc.type(sim::TAB);
  pc.type_text("555");
  pc.hang_up();
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  const std::string record = pc.files.read("PHONE.DAT");
  ASSERT_EQ(record.size(), 69u);
  EXPECT_EQ(record.substr(0, 18), "ZED            555");
}

TEST(HangUp, ASaveThatKeepsFailingEndsTheRunInsteadOfRetryingForEver) {
  sim::SimPc pc;
  pc.type_text("zed");
  pc.checkpoint([] { pc::machine().faults().arm(pc::Fault::WRITE, 1, true); });
  pc.hang_up();
  // Every save fails and every pop-up is answered with Esc: the machine breaks the program off.
  EXPECT_EQ(sim::run_pagedial(pc), pc::BREAK_EXIT_CODE);
  EXPECT_EQ(pc.files.read("PHONE.DAT").find("ZED"), std::string::npos);
}

}  // namespace
