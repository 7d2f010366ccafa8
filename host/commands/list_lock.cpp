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
constexpr const char* PROGRAM_NAME = "pagedial";  // as the system names its processes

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

namespace {

// The refusal when another process holds the lock on `fd`: an editor of another pagedial, or
// whatever else took the lock, named as the system names it so that the user can find it.
std::string held_elsewhere(int fd) {
  const long holder = flock_holder(fd);
  const std::string why =
      "; one editor per list, so that neither undoes the other's changes "
      "(pagedial page and list still work)";
  if (holder <= 0) return "PHONE.DAT is being edited or locked by another process" + why;
  const std::string name = process_name(holder);
  if (name == PROGRAM_NAME) {
    return "PHONE.DAT is being edited by another pagedial (process " + std::to_string(holder) +
           ")" + why;
  }
  return "PHONE.DAT is locked by another program, not a pagedial editor" + holder_text(holder) +
         why;
}

// Takes flock(2) on `fd` without waiting; false with `error` set (and `fd` closed) when not.
bool lock_or_close(int fd, const std::string& locked, std::string& error) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int why = errno;
  error = why == EWOULDBLOCK
              ? held_elsewhere(fd)
              : "cannot take the phone list's lock on " + locked + ": " + errno_text(why);
  ::close(fd);
  return false;
}

}  // namespace

ListLock::~ListLock() {
  if (fd_ >= 0) ::close(fd_);
  if (file_fd_ >= 0) ::close(file_fd_);
}

bool ListLock::take(const std::string& directory, std::string& error) {
  const std::string file = list_file(directory);
  std::string locked = folder_of(file);
  int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool file_itself = false;
  if (fd < 0 && errno == EACCES) {
    locked = file;
    fd = open_list_itself(file, error);
    if (fd == NO_LIST) return true;  // no list here that another editor could hold
    if (fd < 0) return false;
    file_itself = true;
  } else if (fd < 0) {
    error = "cannot take the phone list's lock on the folder " + locked + ": " + errno_text(errno);
    return false;
  }
  if (!lock_or_close(fd, locked, error)) return false;
  // A list with more names than one may be opened by any of them, from folders of its own: it
  // is locked as the one file it is too (its saves keep it the same file).
  int file_fd = -1;
  struct stat info {};
  if (!file_itself && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_nlink > 1) {
    file_fd = open_list_itself(file, error);
    if (file_fd < 0 || !lock_or_close(file_fd, file, error)) {
      if (file_fd == NO_LIST) error = "cannot take the phone list's lock: " + file + " went away";
      ::close(fd);
      return false;
    }
  }
  if (fd_ >= 0) ::close(fd_);
  if (file_fd_ >= 0) ::close(file_fd_);
  fd_ = fd;
  file_fd_ = file_fd;
  return true;
}

}  // namespace host
