// One editor per list: an interactive run holds an advisory lock for PHONE.DAT in the current
// directory from before it draws until it ends, so that a second editor on the same list (whose
// save would undo the first one's) is refused. The lock is flock(2) on PHONE.DAT.lock beside the
// list, which needs only read access once the file exists; `pagedial page` and `list` take none.
#pragma once

#include <string>

namespace host {

inline constexpr const char* LIST_LOCK_FILE = "PHONE.DAT.lock";

class ListLock {
 public:
  ListLock() = default;
  ~ListLock();
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

  // Takes the lock for the list in `directory`, without waiting. False with a message when
  // another process holds it (naming it) or the lock file is not a plain file. A folder where
  // the lock file cannot be made locks the list itself, and one without either has no list that
  // an editor could create.
  bool take(const std::string& directory, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace host
