/*
 * Keeps a second editor off a phone list by holding an exclusive flock on the folder the list
 * really lives in. The lock needs no file of its own and lasts as long as the descriptor that
 * take() stores.
 */
#include "host/list_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/errno_text.h"
#include "host/lock_holder.h"

namespace host {

namespace {

constexpr const char* LIST_FILE = "PHONE.DAT";

// The folder the list lives in: that of the file PHONE.DAT leads to, or `directory` while there
// is none.
std::string list_folder(const std::string& directory) {
  // Links are followed, so editors that reach one list by different paths meet at one lock: a
  // PHONE.DAT linked to /lists/PHONE.DAT gives /lists.
  char* real = ::realpath((directory + "/" + LIST_FILE).c_str(), nullptr);
  if (!real) return directory;
  std::string path = real;
  std::free(real);
  const size_t slash = path.rfind('/');
  // For /PHONE.DAT the slash is at 0, and substr would give an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ListLock::~ListLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ListLock::take(const std::string& directory, std::string& error) {
  const std::string folder = list_folder(directory);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot take the phone list's lock on the folder " + folder + ": " + errno_text(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before later calls can overwrite errno.
    const int why = errno;
    const long holder = why == EWOULDBLOCK ? flock_holder(fd) : 0;
    ::close(fd);
    if (why != EWOULDBLOCK) {
      error = "cannot take the phone list's lock on the folder " + folder + ": " + errno_text(why);
    } else {
      error = std::string("PHONE.DAT is being edited by another pagedial (") +
              (holder > 0 ? "process " + std::to_string(holder) : "another process") +
              "); one editor per list, so that neither undoes the other's changes "
              "(pagedial page and list still work)";
    }
    return false;
  }
  // Reached only with the new lock held: a failed take() leaves an earlier one in place.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace host
