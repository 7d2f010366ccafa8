#include "host/common/turn_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "host/common/errno_text.h"

namespace host {

namespace {

// The name programs know the device by: that of the device a link leads to, so that pagedials
// given a link and the device itself wait in one queue; with the device's number, so that two
// devices whose files have one name (in two folders) have a queue each.
std::string device_name(const std::string& path) {
  char resolved[PATH_MAX];
  const std::string real = ::realpath(path.c_str(), resolved) ? resolved : path;
  const size_t slash = real.rfind('/');
  std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  struct stat info {};
  if (::stat(real.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
    char number[24];
    std::snprintf(number, sizeof number, "@%llx", static_cast<unsigned long long>(info.st_rdev));
    name += number;
  }
  return name;
}

// Tickets sort by their names: the arrival and the process id have fixed widths.
std::string ticket_name(const std::string& prefix) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char tail[48];
  std::snprintf(tail, sizeof tail, "%020llu.%010ld",
                static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(now.tv_nsec),
                static_cast<long>(::getpid()));
  return prefix + tail;
}

}  // namespace

TurnQueue::TurnQueue(TurnQueue&& other) noexcept
    : folder_(std::move(other.folder_)),
      prefix_(std::move(other.prefix_)),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      events_fd_(std::exchange(other.events_fd_, -1)),
      why_(std::move(other.why_)) {}

TurnQueue& TurnQueue::operator=(TurnQueue&& other) noexcept {
  if (this != &other) {
    leave();
    folder_ = std::move(other.folder_);
    prefix_ = std::move(other.prefix_);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    events_fd_ = std::exchange(other.events_fd_, -1);
    why_ = std::move(other.why_);
  }
  return *this;
}

bool TurnQueue::join(const std::string& folder, const std::string& device_path) {
  leave();
  folder_ = folder;
  prefix_ = "pagedial-turn.." + device_name(device_path) + ".";
  events_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events_fd_ >= 0 && ::inotify_add_watch(events_fd_, folder.c_str(),
                                             IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE) < 0) {
    ::close(std::exchange(events_fd_, -1));
  }
  // Made and flocked under a name no one counts, then renamed into the queue whole: a ticket is
  // never seen unlocked, and so never taken for a dead one.
  const std::string made = folder + "/pagedial-turn-new." + std::to_string(::getpid());
  ::unlink(made.c_str());
  const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why_ = "cannot wait in turn in " + folder + " (" + errno_text(errno) + ")";
    return false;
  }
  ::fchmod(fd, 0644);  // others read it to see whether it lives
  name_ = ticket_name(prefix_);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(made.c_str(), (folder + "/" + name_).c_str()) != 0) {
    why_ = "cannot wait in turn in " + folder + " (" + errno_text(errno) + ")";
    ::unlink(made.c_str());
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void TurnQueue::leave() {
  if (fd_ >= 0) {
    ::unlink((folder_ + "/" + name_).c_str());
    ::close(std::exchange(fd_, -1));
  }
  if (events_fd_ >= 0) ::close(std::exchange(events_fd_, -1));
}

bool TurnQueue::first(int& ahead) const {
  ahead = 0;
  if (fd_ < 0) return true;
  DIR* folder = ::opendir(folder_.c_str());
  if (folder == nullptr) return true;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() != name_.size() || name.compare(0, prefix_.size(), prefix_) != 0 ||
        name >= name_) {
      continue;
    }
    const std::string path = folder_ + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) ++ahead;  // there, and unreadable: taken for a live one
      continue;
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      ::unlink(path.c_str());  // its waiter is gone; another user's stays, and is passed over
    } else {
      ++ahead;
    }
    ::close(fd);
  }
  ::closedir(folder);
  return ahead == 0;
}

void TurnQueue::watch_device(const std::string& watched) {
  if (events_fd_ >= 0) {
    ::inotify_add_watch(events_fd_, watched.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  }
}

bool TurnQueue::drain_events() const {
  if (events_fd_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  while (::read(events_fd_, buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace host
