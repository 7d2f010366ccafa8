#include "host/common/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace host {

namespace {

// The process that holds a flock on the file `info` describes; 0 when it cannot be told.
long holder_of(const struct stat& info) {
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

long flock_holder(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? holder_of(info) : 0;
}

long flock_holder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? holder_of(info) : 0;
}

std::string process_name(long pid) {
  if (pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  // The name is the process's own choice: only plain characters of it are shown.
  std::string shown;
  for (const char c : name) {
    if (c > 0x20 && c < 0x7F) shown += c;
  }
  return shown;
}

std::string holder_text(long pid) {
  if (pid <= 0) return {};
  const std::string name = process_name(pid);
  return " (process " + std::to_string(pid) + (name.empty() ? "" : ", " + name) + ")";
}

}  // namespace host
