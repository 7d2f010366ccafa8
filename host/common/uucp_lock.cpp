#include "host/common/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/common/errno_text.h"

namespace host {

namespace {

constexpr int SLOTS = 16;           // two names for each of four ports, with room to spare
constexpr size_t CONTENT_MAX = 64;  // more than any lock file's text: a longer file names no one
// A lock file that names no process yet may be one that another program is still writing.
constexpr time_t BEING_WRITTEN_SECONDS = 10;

// The lock files held, for the handlers: a slot is filled before it is marked held.
char held_paths[SLOTS][PATH_MAX];
std::atomic<bool> held_slots[SLOTS];

void remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int slot = 0; slot < SLOTS; ++slot) {
    if (held_slots[slot]) continue;
    std::memcpy(held_paths[slot], path.c_str(), path.size() + 1);
    held_slots[slot] = true;
    return;
  }
}

void forget(const std::string& path) {
  for (int slot = 0; slot < SLOTS; ++slot) {
    if (held_slots[slot] && path == held_paths[slot]) held_slots[slot] = false;
  }
}

bool remembered(const std::string& path) {
  for (int slot = 0; slot < SLOTS; ++slot) {
    if (held_slots[slot] && path == held_paths[slot]) return true;
  }
  return false;
}

// The lock file's bytes (at most CONTENT_MAX and one more, which tells a longer file), and
// whether it could be opened; errno when not. Async-signal-safe.
bool read_lock(const char* path, char* content, size_t& size) {
  size = 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  for (ssize_t n;
       size <= CONTENT_MAX && (n = ::read(fd, content + size, CONTENT_MAX + 1 - size)) > 0;) {
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

// Removes the lock file at `path` if it still names this process (async-signal-safe).
void remove_if_ours(const char* path) {
  char content[CONTENT_MAX + 1];
  size_t size = 0;
  if (read_lock(path, content, size) && uucp_lock_pid({content, size}) == ::getpid()) {
    ::unlink(path);
  }
}

bool alive(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string file_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder cannot take lock files: errors that trying again would not change.
bool folder_refuses(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
         error == ENOTDIR || error == ENOSPC || error == EDQUOT;
}

// Whether the live process `pid`, whose lock file LCK..`name` is in the way, has it for another
// device of that name: it has a serial device called `name` open, and not the one at
// `device_path`. False when that cannot be told (another user's process, or one that has made
// its lock file and not yet opened its device): the lock file then holds the device.
bool locks_another_device(long pid, const std::string& name, const std::string& device_path) {
  struct stat ours {};
  if (::stat(device_path.c_str(), &ours) != 0 || !S_ISCHR(ours.st_mode)) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (folder == nullptr) return false;
  bool other = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string fd = fds + "/" + entry->d_name;
    struct stat info {};
    if (::stat(fd.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
    if (info.st_rdev == ours.st_rdev) {
      other = false;  // it has this very device
      break;
    }
    char target[PATH_MAX];
    const ssize_t size = ::readlink(fd.c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    target[size] = '\0';
    if (file_name(target) == name) other = true;
  }
  ::closedir(folder);
  return other;
}

}  // namespace

std::string default_lock_folder() {
  struct stat info {};
  return ::stat("/var/lock", &info) == 0 && S_ISDIR(info.st_mode) ? "/var/lock" : "/run/lock";
}

std::vector<std::string> uucp_lock_names(const std::string& path) {
  std::vector<std::string> names;
  const std::string given = file_name(path);
  if (!given.empty()) names.push_back("LCK.." + given);
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) {
    const std::string device = file_name(resolved);
    if (!device.empty() && device != given) names.push_back("LCK.." + device);
  }
  return names;
}

long uucp_lock_pid(std::string_view content) {
  // Read only so far, a longer file's number could be cut short: 95 read as 9.
  if (content.size() > CONTENT_MAX) return 0;
  size_t i = 0;
  while (i < content.size() && content[i] == ' ') ++i;
  long pid = 0;
  size_t digits = 0;
  for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i, ++digits) {
    if (digits == 10) return 0;
    pid = pid * 10 + (content[i] - '0');
  }
  const bool ends = i == content.size() || content[i] == '\n' || content[i] == ' ';
  if (digits > 0 && ends) return pid <= INT_MAX ? pid : 0;
  // A process id never reaches 2^24 (the kernel's limit is 2^22): its binary form has a zero
  // byte at the top, which tells it from four characters of text.
  int binary = 0;
  if (content.size() == sizeof binary && (content[0] == '\0' || content[3] == '\0')) {
    std::memcpy(&binary, content.data(), sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

std::string uucp_lock_text(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

long uucp_lock_holder(const std::string& folder, const std::string& path) {
  for (const std::string& name : uucp_lock_names(path)) {
    char content[CONTENT_MAX + 1];
    size_t size = 0;
    if (!read_lock((folder + "/" + name).c_str(), content, size)) continue;
    const long pid = uucp_lock_pid({content, size});
    if (pid > 0 && alive(pid) && !locks_another_device(pid, name.substr(5), path)) return pid;
  }
  return 0;
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : made_(std::move(other.made_)), holder_(other.holder_), why_(std::move(other.why_)) {
  other.made_.clear();
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    made_ = std::move(other.made_);
    other.made_.clear();
    holder_ = other.holder_;
    why_ = std::move(other.why_);
  }
  return *this;
}

UucpLock::Outcome UucpLock::take(const std::string& folder, const std::string& device_path) {
  release();
  holder_ = 0;
  why_.clear();
  const std::string temporary = folder + "/LTMP." + std::to_string(::getpid());
  const auto unavailable = [&](const std::string& what, int error) {
    why_ = "cannot make lock files in " + folder + " (" + what + ": " + errno_text(error) + ")";
    ::unlink(temporary.c_str());
    release();
    return Outcome::UNAVAILABLE;
  };
  const auto held_by = [&](long pid, const std::string& why) {
    holder_ = pid;
    why_ = why;
    ::unlink(temporary.c_str());
    release();
    return Outcome::HELD;
  };
  // The whole file first, under a name of this process's own; a leftover of a dead process that
  // had this id is no one's.
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return unavailable(temporary, errno);
  const std::string text = uucp_lock_text(::getpid());
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_error = errno;
  ::fchmod(fd, 0644);  // others read who holds it, whatever the umask
  ::close(fd);
  if (!written) return unavailable(temporary, write_error);

  for (const std::string& name : uucp_lock_names(device_path)) {
    const std::string path = folder + "/" + name;
    bool taken = false;
    bool another_device = false;  // the name is another device's too, and that one's is held
    // A stale file removed may be replaced by another program's at once: a few rounds, then held.
    for (int round = 0; round < 4 && !taken; ++round) {
      if (::link(temporary.c_str(), path.c_str()) == 0) {
        taken = true;
        break;
      }
      if (errno != EEXIST) {
        if (folder_refuses(errno)) return unavailable(path, errno);
        return held_by(0, path + ": " + errno_text(errno));
      }
      char content[CONTENT_MAX + 1];
      size_t size = 0;
      if (!read_lock(path.c_str(), content, size)) {
        if (errno == ENOENT) continue;  // gone since: try again
        return held_by(0, path + " (it cannot be read: " + errno_text(errno) + ")");
      }
      const long pid = uucp_lock_pid({content, size});
      const bool live = pid == ::getpid() ? remembered(path) : pid > 0 && alive(pid);
      if (live && locks_another_device(pid, name.substr(5), device_path)) {
        // Two devices whose files have one name share one lock file's name: the device is told
        // apart by the holder's own descriptors, and this one goes by its other lock files.
        another_device = true;
        break;
      }
      if (pid == ::getpid()) {
        // This process holds it for another port; else an earlier process of the same id left it.
        if (remembered(path)) return held_by(pid, path);
      } else if (pid > 0 && alive(pid)) {
        return held_by(pid, path);
      } else if (pid == 0) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 &&
            ::time(nullptr) - info.st_mtime < BEING_WRITTEN_SECONDS) {
          return held_by(0, path + " (it names no process yet)");
        }
      }
      // Stale: its process is gone.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return held_by(pid,
                       path + " (a stale lock that cannot be removed: " + errno_text(errno) + ")");
      }
    }
    if (another_device) continue;
    if (!taken) return held_by(0, path + " (taken by another program each time it was freed)");
    made_.push_back(path);
    remember(path);
  }
  ::unlink(temporary.c_str());
  return Outcome::TAKEN;
}

void UucpLock::release() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    forget(*it);
    remove_if_ours(it->c_str());
  }
  made_.clear();
}

void remove_uucp_locks_now() {
  const int saved_errno = errno;
  for (int slot = 0; slot < SLOTS; ++slot) {
    if (held_slots[slot].exchange(false)) remove_if_ours(held_paths[slot]);
  }
  errno = saved_errno;
}

}  // namespace host
