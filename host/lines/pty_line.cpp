#include "host/lines/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>

#include "host/common/errno_text.h"
#include "host/common/made_links.h"
#include "host/lines/fd_line.h"

namespace host {

namespace {

// The links this program holds: two pty ports given one link would take it from each other.
std::set<std::string>& links_in_use() {
  static std::set<std::string> links;
  return links;
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

class PtyLine : public FdLine {
 public:
  PtyLine(std::string name, int master, std::string slave_path, std::string link)
      : FdLine(std::move(name), master),
        slave_path_(std::move(slave_path)),
        link_(std::move(link)) {
    set_connected(false);
    look_for_peer();
  }
  ~PtyLine() override { PtyLine::close(); }

  uint8_t modem_status() override {
    if (!connected()) look_for_peer();
    return FdLine::modem_status();
  }
  void service(uint64_t now_us) override {
    last_look_us_ = now_us;
    if (!connected()) look_for_peer();
    FdLine::service(now_us);
  }
  uint64_t next_timer_us() const override {
    return connected() || closed() ? pc::NEVER : last_look_us_ + PTY_PEER_CHECK_US;
  }
  std::string dropped_text() const override {
    if (dropped_sent_ == 0) return {};
    return name() + ": " + std::to_string(dropped_sent_) +
           " characters sent while no program had " + slave_path_ + " open were dropped\n";
  }
  void close() override {
    if (closed()) return;
    FdLine::close();
    remove_made_link(link_, slave_path_);
    links_in_use().erase(link_);
  }

 protected:
  // The other end closed the slave: the pty stays, for it or another program to open again.
  void peer_gone(const std::string& /*why*/) override {
    set_connected(false);
    discard_output();
  }
  std::string end_of_input() const override { return "the other end closed the pty"; }
  std::string absent_text() const override { return "no program has " + slave_path_ + " open"; }

 private:
  void look_for_peer() {
    if (fd() < 0) return;
    // The master reports a hang-up for as long as no one has the slave open.
    pollfd p{fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) set_connected(true);
  }

  std::string slave_path_;
  std::string link_;
  uint64_t last_look_us_ = 0;
};

// A link that points nowhere: what a run that was killed leaves behind.
bool dangling_link(const std::string& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0 && S_ISLNK(found.st_mode) &&
         ::stat(path.c_str(), &found) != 0 && errno == ENOENT;
}

// Makes the link, never over anything already there: a path the user gave is refused when it
// exists; the default name only replaces a dangling link left by an earlier run.
bool make_link(const std::string& target, const std::string& link, bool given, std::string& error) {
  if (::symlink(target.c_str(), link.c_str()) == 0) return true;
  if (errno == EEXIST && !given && dangling_link(link) && ::unlink(link.c_str()) == 0 &&
      ::symlink(target.c_str(), link.c_str()) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    error = "cannot make the pty reachable at " + link +
            ": something is already there (give --pty-link a path where nothing is)";
  } else {
    error = "cannot make the pty reachable at " + link + ": " + errno_text(errno);
  }
  return false;
}

}  // namespace

std::unique_ptr<HostLine> open_pty_line(const std::string& link, int com_number,
                                        std::string& error) {
  const std::string where = link.empty() ? "pagedial-com" + std::to_string(com_number) : link;
  if (links_in_use().count(absolute_path(where))) {
    error = "the pty link " + where + " is taken by another COM port; give each its own";
    return nullptr;
  }
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    error = "cannot create a pty: " + errno_text(errno);
    return nullptr;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The other end gets raw bytes unless it asks for something else.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const char* name = ::ttyname(slave);
  const std::string slave_path = name ? name : "";
  ::close(slave);
  if (slave_path.empty() || !make_link(slave_path, where, !link.empty(), error)) {
    if (slave_path.empty()) error = "cannot name the pty: " + errno_text(errno);
    ::close(master);
    return nullptr;
  }
  links_in_use().insert(absolute_path(where));
  remember_made_link(absolute_path(where), slave_path);
  return std::make_unique<PtyLine>("COM" + std::to_string(com_number) + " pty:" + where, master,
                                   slave_path, absolute_path(where));
}

}  // namespace host
