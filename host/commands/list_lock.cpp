#include "host/commands/list_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/common/errno_text.h"
#include "host/common/lock_holder.h"

namespace host {

namespace {

constexpr const char* LIST_FILE = "PHONE.DAT";

// The file PHONE.DAT leads to, or PHONE.DAT in `directory` while there is none.
std::string list_file(const std::string& directory) {
  const std::string named = directory + "/" + LIST_FILE;
  char* real = ::realpath(named.c_str(), nullptr);
  if (!real) return named;
  std::string path = real;
  std::free(real);
  return path;
}

// The folder that holds `file`.
std::string folder_of(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == 0 ? "/" : file.substr(0, slash);
}

// A folder the user may enter but not read cannot be locked: the list itself is, which holds
// until a save renames a new one over it. NO_LIST when there is none, -1 with `error` on failure.
constexpr int NO_LIST = -2;
int open_list_itself(const std::string& file, std::string& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return NO_LIST;
  if (fd < 0) {
    error = "cannot take the phone list's lock " + file + ": " + errno_text(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = "cannot take the phone list's lock: " + file + " is not a plain file";
    return -1;
  }
  return fd;
}

}  // namespace

ListLock::~ListLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ListLock::take(const std::string& directory, std::string& error) {
  const std::string file = list_file(directory);
  std::string locked = folder_of(file);
  int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    locked = file;
    fd = open_list_itself(file, error);
    if (fd == NO_LIST) return true;  // no list here that another editor could hold
    if (fd < 0) return false;
  } else if (fd < 0) {
    error = "cannot take the phone list's lock on the folder " + locked + ": " + errno_text(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    const long holder = why == EWOULDBLOCK ? flock_holder(fd) : 0;
    ::close(fd);
    if (why != EWOULDBLOCK) {
      error = "cannot take the phone list's lock on " + locked + ": " + errno_text(why);
    } else {
      error = std::string("PHONE.DAT is being edited by another pagedial (") +
              (holder > 0 ? "process " + std::to_string(holder) : "another process") +
              "); one editor per list, so that neither undoes the other's changes "
              "(pagedial page and list still work)";
    }
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace host
