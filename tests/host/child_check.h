// A check run in a child process: as an ordinary user (root ignores file permissions and
// exclusive devices), or under a time limit (a call that must never wait, which on a fault would
// hang the test instead of failing it).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace host_test {

struct ChildCheck {
  bool unprivileged = false;  // as nobody:nogroup without supplementary groups, when root
  unsigned seconds = 0;       // ended by SIGALRM after this long; 0: no limit
};

// Runs `check` in a child process as `how` says; returns what it returned, or how the child
// failed.
inline std::string in_child(const std::function<std::string()>& check, ChildCheck how) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(result[0]);
    std::string answer;
    if (how.unprivileged && ::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      if (!nobody || !nogroup || ::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0 || ::geteuid() == 0) {
        answer = "cannot become nobody";
      }
    }
    ::alarm(how.seconds);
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
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return "still waiting after " + std::to_string(how.seconds) + " s";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the check's process failed";
  return answer;
}

// `check` as an ordinary user.
inline std::string as_unprivileged(const std::function<std::string()>& check) {
  return in_child(check, {.unprivileged = true});
}

// `check`, ended if it takes longer than `seconds`.
inline std::string within_seconds(unsigned seconds, const std::function<std::string()>& check) {
  return in_child(check, {.seconds = seconds});
}

}  // namespace host_test
