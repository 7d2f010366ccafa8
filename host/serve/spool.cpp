#include "host/serve/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/common/errno_text.h"
#include "host/common/visible_text.h"

namespace host {

namespace {

constexpr const char* MAGIC = "pagedial page 1";
constexpr int LOCK_TRIES = 60;
constexpr long LOCK_PAUSE_NS = 50'000'000;
constexpr const char* QUEUED = ".page";
constexpr const char* CALLING = ".call";
constexpr const char* CALLING_AGAIN = ".again";
constexpr const char* PARTIAL = ".part-";  // a file being written where no unnamed one can be

bool ends_with(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The inverse of quoted(): false when `text` is not one.
bool unquoted(const std::string& text, std::string& out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i + 1 >= text.size()) return false;
    switch (text[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        if (i + 3 >= text.size()) return false;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool parse_number(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return false;
  int64_t result = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    result = result * 10 + (text[at] - '0');
  }
  value = text[0] == '-' ? -result : result;
  return true;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t now_us() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The name of a page's file in each state: queued, its first call, its second.
std::string file_name(uint64_t id, int calls_started) {
  static constexpr const char* SUFFIXES[] = {QUEUED, CALLING, CALLING_AGAIN};
  char name[32];
  std::snprintf(name, sizeof name, "%016llu", static_cast<unsigned long long>(id));
  return std::string(name) + SUFFIXES[std::clamp(calls_started, 0, 2)];
}

}  // namespace

std::string page_file_text(const SpooledPage& page) {
  std::string text = std::string(MAGIC) + "\n";
  text += "id " + std::to_string(page.id) + "\n";
  text += "contact " + quoted(page.contact) + "\n";
  if (page.digits_given) text += "digits " + quoted(page.digits) + "\n";
  text += "not-before " + std::to_string(page.not_before) + "\n";
  text += "accepted " + std::to_string(page.accepted) + "\n";
  text += "from " + quoted(page.from) + "\n";
  if (!page.login.empty()) text += "login " + quoted(page.login) + "\n";
  if (!page.caller_id.empty()) text += "caller-id " + quoted(page.caller_id) + "\n";
  if (!page.subject.empty()) text += "subject " + quoted(page.subject) + "\n";
  text += "end\n";
  return text;
}

bool parse_page_file(const std::string& text, SpooledPage& page) {
  page = {};
  size_t start = 0;
  bool first = true;
  bool has_id = false;
  bool has_contact = false;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a file cut short
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != MAGIC) return false;
      first = false;
      continue;
    }
    if (line == "end") return has_id && has_contact && start == text.size();
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    int64_t number = 0;
    if (key == "id") {
      if (!parse_number(value, number) || number <= 0) return false;
      page.id = static_cast<uint64_t>(number);
      has_id = true;
    } else if (key == "contact") {
      if (!unquoted(value, page.contact) || page.contact.empty()) return false;
      has_contact = true;
    } else if (key == "digits") {
      if (!unquoted(value, page.digits)) return false;
      page.digits_given = true;
    } else if (key == "not-before") {
      if (!parse_number(value, page.not_before)) return false;
    } else if (key == "accepted") {
      if (!parse_number(value, page.accepted)) return false;
    } else if (key == "from") {
      if (!unquoted(value, page.from)) return false;
    } else if (key == "login") {
      if (!unquoted(value, page.login)) return false;
    } else if (key == "caller-id") {
      if (!unquoted(value, page.caller_id)) return false;
    } else if (key == "subject") {
      if (!unquoted(value, page.subject)) return false;
    } else {
      return false;
    }
  }
  return false;
}

Spool::~Spool() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool Spool::open(const std::string& path, std::string& error) {
  path_ = path;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "spool " + path + ": " + errno_text(errno);
    return false;
  }
  folder_fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd_ < 0) {
    error = "spool " + path + ": " + (errno == ELOOP ? "a symbolic link" : errno_text(errno));
    return false;
  }
  struct stat status {};
  if (::fstat(folder_fd_, &status) != 0 || status.st_uid != ::geteuid()) {
    error = "spool " + path + ": not a folder of this user's";
    return false;
  }
  // Pages say who is paged and with what: nobody else reads them.
  if ((status.st_mode & 077) != 0 && ::fchmod(folder_fd_, 0700) != 0) {
    error = "spool " + path + ": cannot be made private: " + errno_text(errno);
    return false;
  }
  // A gateway just killed may have left a page's child between its fork and its exec, holding
  // the lock for a moment: it is given a few seconds to let go.
  int tries = 0;
  while (::flock(folder_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
         ++tries < LOCK_TRIES) {
    const timespec pause{0, LOCK_PAUSE_NS};
    ::nanosleep(&pause, nullptr);
  }
  if (tries == LOCK_TRIES || ::flock(folder_fd_, LOCK_EX | LOCK_NB) != 0) {
    error = "spool " + path +
            (errno == EWOULDBLOCK ? ": another pagedial serve uses it" : ": " + errno_text(errno));
    return false;
  }
  return true;
}

bool Spool::step(SpoolStep what) {
  if (!hook_ || hook_(what)) return true;
  errno = EIO;
  return false;
}

std::vector<SpooledPage> Spool::recover(std::vector<std::string>& problems) {
  std::vector<SpooledPage> pages;
  const int fd = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!folder) {
    if (fd >= 0) ::close(fd);
    problems.push_back("spool " + path_ + ": " + errno_text(errno));
    return pages;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(PARTIAL, 0) == 0) {
      ::unlinkat(folder_fd_, name.c_str(), 0);  // never acknowledged: its SEND had no reply
      continue;
    }
    const int calls = ends_with(name, CALLING_AGAIN) ? 2 : ends_with(name, CALLING) ? 1 : 0;
    if (calls == 0 && !ends_with(name, QUEUED)) continue;
    const int file = ::openat(folder_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while (file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0 && text.size() < 65536) {
      text.append(buffer, static_cast<size_t>(n));
    }
    if (file >= 0) ::close(file);
    SpooledPage page;
    if (!parse_page_file(text, page) || file_name(page.id, calls) != name) {
      problems.push_back("spool " + path_ + ": " + quoted(name) + " is no page; left as it is");
      continue;
    }
    page.calls_cut_off = calls;
    last_id_ = std::max(last_id_, page.id);
    pages.push_back(std::move(page));
  }
  ::closedir(folder);
  std::sort(pages.begin(), pages.end(),
            [](const SpooledPage& a, const SpooledPage& b) { return a.id < b.id; });
  return pages;
}

namespace {

// A page's file while it is written: open, not yet named.
struct PageFile {
  int fd = -1;
  bool unnamed = false;  // an O_TMPFILE; else it has a partial name until complete
  std::string name;
  std::string partial;
  bool named = false;
};

}  // namespace

// The pages' files are written, then synced, then named, then the folder synced: each file is
// whole on the disk before it has a name, and the syncs of a batch share the disk's flushes.
bool Spool::add(std::vector<SpooledPage>& pages, std::string& error) {
  std::vector<PageFile> files(pages.size());
  bool ok = true;
  for (size_t i = 0; i < pages.size() && ok; ++i) {
    SpooledPage& page = pages[i];
    if (page.id == 0) page.id = reserve_id();
    page.calls_cut_off = 0;
    PageFile& file = files[i];
    file.name = file_name(page.id, 0);
    file.partial = PARTIAL + file.name;
    if (step(SpoolStep::CREATE)) {
      file.fd = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      file.unnamed = file.fd >= 0;
      if (!file.unnamed) {
        file.fd = ::openat(folder_fd_, file.partial.c_str(),
                           O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
      }
    }
    ok = file.fd >= 0 && step(SpoolStep::WRITE) && write_all(file.fd, page_file_text(page));
  }
  for (size_t i = 0; i < files.size() && ok; ++i) {
    ok = step(SpoolStep::SYNC_FILE) && ::fsync(files[i].fd) == 0;
  }
  for (size_t i = 0; i < files.size() && ok; ++i) {
    PageFile& file = files[i];
    if (!step(SpoolStep::NAME)) {
      ok = false;
    } else if (file.unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
      ok = ::linkat(AT_FDCWD, self.c_str(), folder_fd_, file.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
      ok = ::renameat(folder_fd_, file.partial.c_str(), folder_fd_, file.name.c_str()) == 0;
    }
    file.named = ok;
  }
  if (!ok) error = "spool " + path_ + ": " + errno_text(errno);
  ok = ok && sync_folder(error);
  for (PageFile& file : files) {
    if (file.fd >= 0) ::close(file.fd);
    if (ok) continue;
    if (file.named) ::unlinkat(folder_fd_, file.name.c_str(), 0);
    if (file.fd >= 0 && !file.unnamed && !file.named) {
      ::unlinkat(folder_fd_, file.partial.c_str(), 0);
    }
  }
  return ok;
}

// Ids follow the clock, so that they stay unique after the queue has emptied and restarted.
uint64_t Spool::reserve_id() {
  last_id_ = std::max(last_id_ + 1, now_us());
  return last_id_;
}

bool Spool::start_call(const SpooledPage& page, std::string& error) {
  const int from = std::min(page.calls_cut_off, 1);
  if (!step(SpoolStep::START_CALL) ||
      ::renameat(folder_fd_, file_name(page.id, from).c_str(), folder_fd_,
                 file_name(page.id, from + 1).c_str()) != 0) {
    error = "spool " + path_ + ": " + errno_text(errno);
    return false;
  }
  return sync_folder(error);
}

bool Spool::finish(const SpooledPage& page, std::string& error) {
  bool removed = false;
  if (step(SpoolStep::REMOVE)) {
    for (int calls = 2; calls >= 0 && !removed; --calls) {
      removed = ::unlinkat(folder_fd_, file_name(page.id, calls).c_str(), 0) == 0;
    }
  }
  if (!removed) {
    error = "spool " + path_ + ": " + errno_text(errno);
    return false;
  }
  return sync_folder(error);
}

bool Spool::sync_folder(std::string& error) {
  if (step(SpoolStep::SYNC_FOLDER) && ::fsync(folder_fd_) == 0) return true;
  error = "spool " + path_ + ": " + errno_text(errno);
  return false;
}

}  // namespace host
