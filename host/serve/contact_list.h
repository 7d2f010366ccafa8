// The phone list as the gateway checks a PAGEr against it: the contacts that can be paged (a name
// and a number), read on the modelled PC as `pagedial page` reads them, and read again only when
// PHONE.DAT has changed.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/config.h"

namespace host {

class ContactList {
 public:
  explicit ContactList(pc::MachineConfig config) : config_(config) {}

  // Whether `name` (UTF-8, as a client sends it) names a contact with a number to dial.
  bool has(const std::string& name);

 private:
  void refresh();

  pc::MachineConfig config_;
  std::vector<std::string> names_;  // code page 437, as stored
  bool read_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  timespec modified_{};
  timespec changed_{};
};

}  // namespace host
