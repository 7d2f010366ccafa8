// Checks that must hold for an ordinary user: root ignores file permissions and exclusive
// devices, so when the tests run as root such a check runs in a child process as nobody.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace host_test {

// Runs `check` in a child process, as nobody:nogroup without supplementary groups when this
// process is root; returns what it returned, or how the child failed.
inline std::string as_unprivileged(const std::function<std::string()>& check) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(result[0]);
    std::string answer;
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      if (!nobody || !nogroup || ::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0 || ::geteuid() == 0) {
        answer = "cannot become nobody";
      }
    }
    if (answer.empty()) answer = check();
    [[maybe_unused]] const ssize_t n = ::write(result[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the check's process failed";
  return answer;
}

// Opens `path` for reading and writing as an ordinary program would (no lock of its own), as
// nobody: "opened", or the system's word for why not.
inline std::string ordinary_open(const std::string& path) {
  return as_unprivileged([&] {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    return std::string("opened");
  });
}

}  // namespace host_test
