#include "host/serve/serve_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace host {

namespace {

bool to_standard_error = true;

// systemd says in JOURNAL_STREAM which device and inode its journal stream is.
bool standard_error_is_journal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (!stream || ::fstat(STDERR_FILENO, &status) != 0) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == status.st_dev &&
         inode == status.st_ino;
}

// Names in a line come quoted already; what else a line holds is kept to printable bytes.
std::string printable_line(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
  }
  return out;
}

}  // namespace

void open_serve_log() {
  ::openlog("pagedial", LOG_PID | LOG_NDELAY, LOG_DAEMON);
  to_standard_error = !standard_error_is_journal();
}

void serve_log(int priority, const std::string& text) {
  const std::string line = printable_line(text);
  ::syslog(priority, "%s", line.c_str());
  if (!to_standard_error) return;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s pagedial serve: %s\n", stamp, line.c_str());
  std::fflush(stderr);
}

}  // namespace host
