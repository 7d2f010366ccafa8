// One editor per list: an interactive run holds an advisory lock for PHONE.DAT from before it
// draws until it ends, so that a second editor on the same list (whose save would undo the first
// one's) is refused. The lock is flock(2) on the folder that holds the list (the target's folder
// when PHONE.DAT is a link): a folder stays the same file when the save and Ctrl-D rename a new
// PHONE.DAT over the old one, every user who can read it can lock it, and there is no lock file
// for a user's umask to hide or a killed editor to leave behind. Lists whose files share a folder
// (through links) are so edited one at a time. In a folder the user may enter but not read, the
// list itself is locked. `pagedial page` and `list` take no lock.
#pragma once

#include <string>

namespace host {

class ListLock {
 public:
  ListLock() = default;
  ~ListLock();
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

  // Takes the lock for the list in `directory`, without waiting. False with a message when
  // another process holds it (naming it) or neither the list's folder nor the list can be
  // locked; true without a lock in an unreadable folder that has no list.
  bool take(const std::string& directory, std::string& error);

 private:
  int fd_ = -1;       // the folder's lock (or the list's, in a folder that cannot be read)
  int file_fd_ = -1;  // the list's own, when it has more names than one
};

}  // namespace host
