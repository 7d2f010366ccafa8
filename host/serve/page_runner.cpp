#include "host/serve/page_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/errno_text.h"
#include "host/common/lock_holder.h"
#include "host/common/signals.h"

extern char** environ;

namespace host {

namespace {

int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The environment with the locale's text set to UTF-8, as the gateway reads what clients send.
std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) out.emplace_back(*entry);
  }
  out.emplace_back("LC_ALL=C.UTF-8");
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

PageRunner::~PageRunner() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  reset();
}

void PageRunner::reset() {
  for (int* fd : {&pidfd_, &out_fd_, &err_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  pid_ = -1;
}

bool PageRunner::start(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "cannot start a page: " + errno_text(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error = "cannot start a page: " + errno_text(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  // The page takes the gateway's own name from argv[0] (see main), as run as /proc/self/exe the
  // system would name it "exe".
  std::string name = process_name(::getpid());
  if (name.empty()) name = program;
  std::vector<std::string> argv_strings = {name};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_strings = child_environment();
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  const pid_t parent = ::getpid();
  const pid_t pid = fork_();
  if (pid == 0) {
    ::setpgid(0, 0);
    // The gateway's handlers would take its death's SIGTERM before the exec and let the page
    // call on beside the restarted gateway's call of it again.
    remove_signal_handlers();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(143);  // the gateway died before the line above
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    const char message[] = "pagedial: the page program could not be started\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    error = "cannot start a page: " + errno_text(errno);
    ::close(out[0]);
    ::close(err[0]);
    return false;
  }
  pid_ = pid;
  pidfd_ = open_pidfd(pid);
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  result_ = {};
  return true;
}

std::vector<int> PageRunner::wait_fds() const {
  std::vector<int> fds;
  for (int fd : {pidfd_, out_fd_, err_fd_}) {
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

void PageRunner::drain(int& fd, std::string& into) {
  char buffer[4096];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (into.size() < OUTPUT_LIMIT) into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ::close(fd);  // the end of the stream
    fd = -1;
  }
}

bool PageRunner::service(PageRunResult& result) {
  if (pid_ <= 0) return false;
  drain(out_fd_, result_.output);
  drain(err_fd_, result_.error_text);
  int status = 0;
  // Without a pidfd (an old kernel) the streams' end stands for the child's.
  if (pidfd_ < 0 && (out_fd_ >= 0 || err_fd_ >= 0)) return false;
  const pid_t done = ::waitpid(pid_, &status, pidfd_ >= 0 ? WNOHANG : 0);
  if (done != pid_) return false;
  // Whatever the child wrote before it ended is in the pipes still.
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd >= 0) ::fcntl(*fd, F_SETFL, 0);
  }
  drain(out_fd_, result_.output);
  drain(err_fd_, result_.error_text);
  result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result = std::move(result_);
  reset();
  return true;
}

void PageRunner::hang_up() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace host
