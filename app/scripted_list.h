// `pagedial list`'s program: PHONE.DAT's contacts read in file order; nothing is written.
#pragma once

#include <cstddef>
#include <vector>

#include "app/phone_list.h"
#include "platform/run.h"

struct ListReport {
  bool opened = false;  // PHONE.DAT could be opened
  int error = 0;        // why not (a file layer error)
  size_t tail = 0;      // bytes after its last whole record, which hold no contact
  std::vector<phone_contact> contacts;
};

// The program, for pc::run_program; `report` is filled as it runs.
pc::ProgramEntry scripted_list(ListReport& report);
