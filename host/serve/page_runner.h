// One page at a time as its own `pagedial page` process, started from this very program with the
// gateway's settings: the same paging call, waits and log line as a page from a script. The
// child has no terminal and a process group of its own (a Ctrl-C meant for the gateway does not
// reach the call), and is told to hang up if the gateway dies first.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace host {

struct PageRunResult {
  int exit_code = 0;       // the child's, or 128 + the signal that ended it
  std::string output;      // its standard output: the call's line
  std::string error_text;  // its standard error: why it failed
};

class PageRunner {
 public:
  // What is kept of each stream; a page says far less.
  static constexpr size_t OUTPUT_LIMIT = 65536;

  using Fork = pid_t (*)();

  PageRunner() = default;
  PageRunner(const PageRunner&) = delete;
  PageRunner& operator=(const PageRunner&) = delete;
  ~PageRunner();

  // Runs `program` with `arguments` (no shell), its locale's text UTF-8. False with a message.
  bool start(const std::string& program, const std::vector<std::string>& arguments,
             std::string& error);
  bool running() const { return pid_ > 0; }
  // The descriptors to poll for reading while it runs (its exit and its two streams).
  std::vector<int> wait_fds() const;
  // Takes what is readable; true once the child has ended, with `result` filled in.
  bool service(PageRunResult& result);
  // Asks the child to hang up at once.
  void hang_up();
  // How the child is made: fork(2) but in a test that makes it fail.
  void set_fork(Fork fork) { fork_ = fork; }

 private:
  void drain(int& fd, std::string& into);
  void reset();

  Fork fork_ = ::fork;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  PageRunResult result_;
};

}  // namespace host
