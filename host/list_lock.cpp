#include "host/list_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/errno_text.h"

namespace host {

namespace {

constexpr const char* LIST_FILE = "PHONE.DAT";

// The folder the list lives in: that of the file PHONE.DAT leads to, or `directory` while there
// is none.
std::string list_folder(const std::string& directory) {
  char* real = ::realpath((directory + "/" + LIST_FILE).c_str(), nullptr);
  if (!real) return directory;
  std::string path = real;
  std::free(real);
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The process that holds a flock on the folder, from /proc/locks; 0 when it cannot be told.
long lock_holder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) continue;  // a process waiting, not holding
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind >> advisory >> access >> pid >> file;
    // The file is named MAJOR:MINOR:INODE, the device numbers in hex.
    unsigned dev_major = 0, dev_minor = 0;
    unsigned long inode = 0;
    if (kind != "FLOCK" ||
        std::sscanf(file.c_str(), "%x:%x:%lu", &dev_major, &dev_minor, &inode) != 3) {
      continue;
    }
    if (dev_major == major(info.st_dev) && dev_minor == minor(info.st_dev) &&
        inode == info.st_ino) {
      return std::atol(pid.c_str());
    }
  }
  return 0;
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
    const int why = errno;
    const long holder = why == EWOULDBLOCK ? lock_holder(fd) : 0;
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace host
