/*
 * Keeps accepted pages on disk so that a gateway that stops can take them up again. Pages added
 * together form a round, one file named after its smallest id; empty files beside it, the marks,
 * record by their suffix how far a page's calls have come. open() must succeed first, since the
 * rest works through the folder descriptor and lock it takes; recover() then rebuilds the
 * in-memory rounds from files and marks. After that add() stores a round, start_call() marks a
 * page before it is called, and finish() marks it done or removes the whole round with its last
 * page. Disk steps come before the matching changes in memory, and a folder sync follows them.
 */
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
// One try per pause, the last without one: 59 pauses of 50 ms, so open() waits about 2.95 seconds
// for a held lock.
constexpr int LOCK_TRIES = 60;
constexpr long LOCK_PAUSE_NS = 50'000'000;
constexpr const char* PAGES = ".pages";
// Marks carry their meaning in the name alone: a call has started, a second one has started after
// the first was cut off, the page is finished.
constexpr const char* CALLING = ".call";
constexpr const char* CALLING_AGAIN = ".again";
constexpr const char* DONE = ".done";
constexpr const char* OLD_QUEUED = ".page";  // a page alone in its file, as gateways before wrote
constexpr const char* PARTIAL = ".part-";    // a file being written where no unnamed one can be

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The inverse of quoted(): false when `text` is not one.
bool unquoted(const std::string& text, std::string& out) {
  // A lone quote is both front and back, hence the length check.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The escaped character must come before the closing quote: in a backslash between two quotes,
    // i moves to 2, 2 + 1 reaches the size 3, and the text is refused.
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
        // Both hex digits must lie before the closing quote. For a quoted \x41 the size is 6 and i
        // is 2, so 5 < 6 passes and 4 * 16 + 1 gives 65, the letter A.
        if (i + 3 >= text.size()) return false;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        // Steps over the two digits; the loop's own increment steps past the second.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Takes digits with an optional leading minus, no plus and no spaces. `value` is left untouched
// when the text is refused.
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

// write() may take less than it was offered, so the rest is offered again until nothing is left;
// an interrupted call is simply repeated.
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

// Pads the id with zeros to 16 digits, the width split_name() insists on: id 42 with ".done"
// becomes 0000000000000042.done.
std::string file_name(uint64_t id, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llu", static_cast<unsigned long long>(id));
  return std::string(name) + suffix;
}

// The id a file's name starts with and its suffix; false for a name of no such form.
bool split_name(const std::string& name, uint64_t& id, std::string& suffix) {
  // Exactly 16 digits and then something else: this turns away "." and "..", partial files and
  // names without a suffix.
  if (name.size() <= 16 || name.find_first_not_of("0123456789") != 16) return false;
  id = std::strtoull(name.substr(0, 16).c_str(), nullptr, 10);
  suffix = name.substr(16);
  return true;
}

}  // namespace

// The text parse_page_file() reads back. Digits are written whenever they were given, even if
// empty, because a missing line means none were given; the log fields are left out when empty.
// calls_cut_off is not written, since the marks hold it.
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

bool parse_pages_file(const std::string& text, std::vector<SpooledPage>& pages) {
  pages.clear();
  size_t start = 0;
  while (start < text.size()) {
    // A field's value is quoted, its line ends escaped: only a page's end is a line "end".
    const size_t end = text.find("\nend\n", start);
    // Text after the last complete page means the file was cut short, and the whole file is
    // refused. `pages` may then still hold the pages before the cut, so callers must heed the
    // result.
    if (end == std::string::npos) return false;
    SpooledPage page;
    // 5 is the length of the separator, so the piece handed on keeps its own "end" line, which
    // parse_page_file() requires.
    if (!parse_page_file(text.substr(start, end + 5 - start), page)) return false;
    pages.push_back(std::move(page));
    start = end + 5;
  }
  return !pages.empty();
}

// Succeeds at one place, the "end" line, so a text that stops earlier fails. Fields may come in
// any order, and an unknown key refuses the page rather than being dropped.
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
      // 0 is refused because add() reads it as "no id yet".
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
  // Closing the descriptor also gives up the lock, unless a forked child still shares it.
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
  // Owner and mode are checked and changed through the open descriptor, not the path, so they
  // concern the very folder used from here on.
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
  // Asking again on a descriptor that already holds the lock succeeds at once. When the tries ran
  // out the call is skipped, leaving errno at EWOULDBLOCK for the message; any other failure is
  // met again here and reported.
  if (tries == LOCK_TRIES || ::flock(folder_fd_, LOCK_EX | LOCK_NB) != 0) {
    error = "spool " + path +
            (errno == EWOULDBLOCK ? ": another pagedial serve uses it" : ": " + errno_text(errno));
    return false;
  }
  return true;
}

// Lets the hook make a disk step fail. errno is set because callers build their error text from
// it, as after a real failure.
bool Spool::step(SpoolStep what) {
  if (!hook_ || hook_(what)) return true;
  errno = EIO;
  return false;
}

std::vector<SpooledPage> Spool::recover(std::vector<std::string>& problems) {
  std::vector<SpooledPage> pages;
  // A separate open of the folder, since closedir() closes the descriptor it was given: folder_fd_
  // and its lock must outlive the listing.
  const int fd = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!folder) {
    if (fd >= 0) ::close(fd);
    problems.push_back("spool " + path_ + ": " + errno_text(errno));
    return pages;
  }
  // The names are gathered before anything is renamed, created or removed, as readdir() does not
  // promise what it shows of entries changed meanwhile.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) names.emplace_back(entry->d_name);
  ::closedir(folder);
  std::vector<std::string> files;
  std::map<uint64_t, std::vector<std::string>> marks;  // each page's marks by their suffixes
  bool leftovers = false;
  const size_t problems_before = problems.size();
  for (std::string& name : names) {
    std::string written;
    // A queued old file comes back with `name` changed to its new one and is sorted below like any
    // other; one caught mid-call keeps its name as a mark and gives its page's file in `written`.
    if (take_over_old_file(name, written, problems)) leftovers = true;
    if (!written.empty()) files.push_back(written);
    if (name.rfind(PARTIAL, 0) == 0) {
      ::unlinkat(folder_fd_, name.c_str(), 0);  // never acknowledged: its SEND had no reply
      leftovers = true;
      continue;
    }
    uint64_t id = 0;
    std::string suffix;
    if (!split_name(name, id, suffix)) continue;
    if (suffix == PAGES) files.push_back(name);
    if (suffix == CALLING || suffix == CALLING_AGAIN || suffix == DONE) marks[id].push_back(suffix);
  }
  bool all_read = problems.size() == problems_before;  // and every old file taken over
  for (const std::string& name : files) {
    const int file = ::openat(folder_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    char buffer[65536];
    ssize_t n = 0;
    while (file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0 && text.size() < (64 << 20)) {
      text.append(buffer, static_cast<size_t>(n));
    }
    if (file >= 0) ::close(file);
    std::vector<SpooledPage> round;
    uint64_t first = UINT64_MAX;
    if (parse_pages_file(text, round)) {
      for (const SpooledPage& page : round) first = std::min(first, page.id);
    }
    // When parsing failed, `first` is still UINT64_MAX, whose name has 20 digits and matches no
    // listed file, so pages read before the fault are not used either.
    if (round.empty() || file_name(first, PAGES) != name) {
      problems.push_back("spool " + path_ + ": " + quoted(name) +
                         " is no file of pages; left as it is");
      all_read = false;
      continue;
    }
    Round& kept = rounds_[first];
    for (SpooledPage& page : round) {
      last_id_ = std::max(last_id_, page.id);
      // Finished pages stay in ids, so that their marks go when the round goes, but are not
      // counted in left: three pages with one done give three ids and a left of 2.
      kept.ids.push_back(page.id);
      const std::vector<std::string>& its = marks[page.id];
      const auto has = [&its](const char* suffix) {
        return std::find(its.begin(), its.end(), suffix) != its.end();
      };
      if (has(DONE)) continue;
      // The later mark is asked for first: .again means two calls were cut off, .call alone means
      // one.
      page.calls_cut_off = has(CALLING_AGAIN) ? 2 : has(CALLING) ? 1 : 0;
      ++kept.left;
      pages.push_back(std::move(page));
    }
  }
  for (auto it = rounds_.begin(); it != rounds_.end();) {
    for (const uint64_t id : it->second.ids) {
      round_of_[id] = it->first;
      // What remains in `marks` after this loop belongs to no round that was read.
      marks.erase(id);
    }
    if (it->second.left > 0) {
      ++it;
      continue;
    }
    remove_round(it->first, it->second);  // its last page was done as the gateway stopped
    for (const uint64_t id : it->second.ids) round_of_.erase(id);
    it = rounds_.erase(it);
    leftovers = true;
  }
  // Marks of no page left are a removed round's; while a file could not be read, they stay.
  if (all_read) {
    // Removing a done mark whose round could not be read would let that page be called again once
    // the file is readable.
    for (const auto& [id, suffixes] : marks) {
      for (const std::string& suffix : suffixes) {
        ::unlinkat(folder_fd_, file_name(id, suffix.c_str()).c_str(), 0);
        leftovers = true;
      }
    }
  }
  // One flush covers every removal and renaming above; if it fails the pages are still returned,
  // with the problem noted.
  if (leftovers) {
    std::string error;
    if (!sync_folder(error)) problems.push_back(error);
  }
  // Folder order is arbitrary; ids put the pages back in the order they were issued.
  std::sort(pages.begin(), pages.end(),
            [](const SpooledPage& a, const SpooledPage& b) { return a.id < b.id; });
  return pages;
}

// A round's pages are written as one file, synced, then named, then the folder synced: the file is
// whole on the disk before it has a name, and the whole round costs the disk two flushes.
bool Spool::add(std::vector<SpooledPage>& pages, std::string& error) {
  if (pages.empty()) return true;
  std::string text;
  uint64_t first = UINT64_MAX;
  for (SpooledPage& page : pages) {
    // An id reserved beforehand is kept, so it still matches what the client was told; new ones
    // are set in the caller's own pages.
    if (page.id == 0) page.id = reserve_id();
    page.calls_cut_off = 0;
    first = std::min(first, page.id);
    text += page_file_text(page);
  }
  // Nothing enters rounds_ until the file is on disk, so a failed add() leaves no round behind in
  // memory.
  if (!write_file(file_name(first, PAGES), text, error)) return false;
  Round& round = rounds_[first];
  for (const SpooledPage& page : pages) {
    round.ids.push_back(page.id);
    round_of_[page.id] = first;
  }
  round.left = pages.size();
  return true;
}

bool Spool::write_file(const std::string& name, const std::string& text, std::string& error) {
  const std::string partial = PARTIAL + name;
  int fd = -1;
  bool unnamed = false;
  if (step(SpoolStep::CREATE)) {
    // An unnamed file vanishes by itself if the gateway dies while writing. Where the file system
    // has none, a .part- name is used, which recover() clears away.
    fd = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed = fd >= 0;
    if (!unnamed) {
      fd = ::openat(folder_fd_, partial.c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
  }
  // The order matters: contents are flushed before the name appears, and the chain stops at the
  // first failure, leaving its errno for the message.
  bool ok = fd >= 0 && step(SpoolStep::WRITE) && write_all(fd, text) &&
            step(SpoolStep::SYNC_FILE) && ::fsync(fd) == 0 && step(SpoolStep::NAME);
  if (ok && unnamed) {
    // An unnamed file gets its name by linking through its /proc entry. Unlike the rename below,
    // linkat() fails if the name already exists.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::linkat(AT_FDCWD, self.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  } else if (ok) {
    ok = ::renameat(folder_fd_, partial.c_str(), folder_fd_, name.c_str()) == 0;
  }
  const bool named = ok;
  if (!ok) error = "spool " + path_ + ": " + errno_text(errno);
  ok = ok && sync_folder(error);
  if (fd >= 0) ::close(fd);
  if (!ok) {
    // The caller is told the pages were not stored, so a file already named must go, or the next
    // start would find and call them.
    if (named) ::unlinkat(folder_fd_, name.c_str(), 0);
    if (fd >= 0 && !unnamed && !named) ::unlinkat(folder_fd_, partial.c_str(), 0);
  }
  return ok;
}

// A spool of an earlier gateway had a file per page, renamed as its calls started: a queued one
// becomes a file of one page, one mid-call a file of one page and its mark.
bool Spool::take_over_old_file(std::string& name, std::string& written,
                               std::vector<std::string>& problems) {
  uint64_t id = 0;
  std::string suffix;
  if (!split_name(name, id, suffix)) return false;
  const std::string pages = file_name(id, PAGES);
  std::string error;
  if (suffix == OLD_QUEUED) {
    // An old queued file has the same text as a round of one page, so a new name is enough.
    if (::renameat(folder_fd_, name.c_str(), folder_fd_, pages.c_str()) != 0) {
      problems.push_back("spool " + path_ + ": " + quoted(name) + ": " + errno_text(errno));
      return false;
    }
    name = pages;
    return true;
  }
  if (suffix != CALLING && suffix != CALLING_AGAIN) return false;
  const int fd = ::openat(folder_fd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) {
    text.append(buffer, static_cast<size_t>(n));
  }
  // Its page is written on its own first; only then is it no more than a mark.
  bool ok = fd >= 0 && !text.empty();
  // The pages file may already exist if an earlier start stopped before the truncation below; it
  // is then not written again.
  if (ok && ::faccessat(folder_fd_, pages.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
    ok = write_file(pages, text, error);
    if (ok) written = pages;
    if (!ok) problems.push_back(error);
  }
  ok = ok && ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Ids follow the clock, so that they stay unique after the queue has emptied and restarted.
uint64_t Spool::reserve_id() {
  // Rises even if the clock is set back: after 1000, a clock at 990 gives 1001 and one at 5000
  // gives 5000. recover() raises last_id_ to the highest id it read.
  last_id_ = std::max(last_id_ + 1, now_us());
  return last_id_;
}

bool Spool::make_mark(const std::string& name) {
  // Without O_EXCL a mark already there counts as made, so repeating the step does no harm.
  const int fd =
      ::openat(folder_fd_, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Must succeed before the call is placed, so that a stop in mid-call shows at the next start. The
// first call creates .call; if that was cut off, recover() reports 1 and the next call renames the
// mark to .again, which later reads as 2.
bool Spool::start_call(const SpooledPage& page, std::string& error) {
  const bool again = page.calls_cut_off > 0;
  if (!step(SpoolStep::START_CALL) ||
      !(again ? ::renameat(folder_fd_, file_name(page.id, CALLING).c_str(), folder_fd_,
                           file_name(page.id, CALLING_AGAIN).c_str()) == 0
              : make_mark(file_name(page.id, CALLING)))) {
    error = "spool " + path_ + ": " + errno_text(errno);
    return false;
  }
  return sync_folder(error);
}

bool Spool::remove_round(uint64_t first, const Round& round) {
  // The file goes before the marks. If the gateway stops in between, the stray marks are cleared
  // by recover(); the other way round, finished pages would look unfinished and be called again.
  if (!step(SpoolStep::REMOVE) || ::unlinkat(folder_fd_, file_name(first, PAGES).c_str(), 0) != 0) {
    return false;
  }
  for (const uint64_t id : round.ids) {
    // Failures are ignored, since a page seldom has every mark.
    for (const char* suffix : {CALLING, CALLING_AGAIN, DONE}) {
      ::unlinkat(folder_fd_, file_name(id, suffix).c_str(), 0);
    }
  }
  return true;
}

bool Spool::finish(const SpooledPage& page, std::string& error) {
  const auto of = round_of_.find(page.id);
  if (of == round_of_.end()) {
    error = "spool " + path_ + ": page " + std::to_string(page.id) + " is not in it";
    return false;
  }
  const uint64_t first = of->second;
  Round& round = rounds_[first];
  const bool last = round.left <= 1;
  // The last page of its round takes the file with it; another leaves its mark.
  if (last ? !remove_round(first, round)
           : !step(SpoolStep::REMOVE) || !make_mark(file_name(page.id, DONE))) {
    error = "spool " + path_ + ": " + errno_text(errno);
    return false;
  }
  if (last) {
    // `round` refers into rounds_, so its ids are used before the entry is erased.
    for (const uint64_t id : round.ids) round_of_.erase(id);
    rounds_.erase(first);
  } else {
    // The id stays in round.ids, from which remove_round() later finds this page's done mark.
    --round.left;
    round_of_.erase(of);
  }
  return sync_folder(error);
}

// Syncing a file does not make its name durable; new, changed and removed names need the folder
// itself flushed.
bool Spool::sync_folder(std::string& error) {
  if (step(SpoolStep::SYNC_FOLDER) && ::fsync(folder_fd_) == 0) return true;
  error = "spool " + path_ + ": " + errno_text(errno);
  return false;
}

}  // namespace host
