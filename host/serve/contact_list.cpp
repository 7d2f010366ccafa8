/*
 * Answers whether a name can be paged from names kept in memory: each query first compares the
 * file's status with the one kept, and reloads the names when they differ.
 */
#include "host/serve/contact_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/scripted_list.h"
#include "app/scripted_page.h"
#include "host/commands/headless_backend.h"
#include "host/common/visible_text.h"
#include "platform/run.h"

namespace host {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

void ContactList::refresh() {
  struct stat status {};
  const bool present = ::stat("PHONE.DAT", &status) == 0;
  // Device and inode tell a file replaced by rename, ctime one whose mtime was set back.
  if (read_ && present && status.st_dev == device_ && status.st_ino == inode_ &&
      status.st_size == size_ && same_time(status.st_mtim, modified_) &&
      same_time(status.st_ctim, changed_)) {
    return;
  }
  names_.clear();
  // Without the file no name matches, and a file that appears later is read whatever its status.
  read_ = present;
  if (!present) return;
  // From before the read, so that a write during it shows as a change at the next query.
  device_ = status.st_dev;
  inode_ = status.st_ino;
  size_ = status.st_size;
  modified_ = status.st_mtim;
  changed_ = status.st_ctim;
  ListReport report;
  HeadlessBackend backend({});
  pc::run_program(backend, config_, scripted_list(report));
  for (const phone_contact& contact : report.contacts) {
    if (!without_trailing_blanks(contact.number).empty()) names_.push_back(contact.name);
  }
}

bool ContactList::has(const std::string& name) {
  refresh();
  const std::string wanted = cp437_from_locale(name, true);
  return std::any_of(names_.begin(), names_.end(), [&wanted](const std::string& stored) {
    return same_contact_name(stored, wanted);
  });
}

}  // namespace host
