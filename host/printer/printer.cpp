/*
 * Sends print output to a file or to a shell command, as the setting given to open_printer
 * chooses. Unless the charset is CP437, a translating layer sits in front and converts the bytes
 * before passing them down. Writes gather into a job that flush ends: the file printer empties its
 * buffer, the command printer closes the pipe and waits for the command. Failures do not reach the
 * caller of write; they are counted or put into words and come out through report, which
 * end_print_job compares around a flush.
 */
#include "host/printer/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "host/common/errno_text.h"
#include "host/lines/device_setting.h"
#include "platform/cp437.h"
#include "platform/files.h"

extern char** environ;

namespace host {

namespace {

constexpr size_t FILE_BUFFER = 4096;
constexpr int COMMAND_WAIT_MS = 5000;  // for a command to take its input, or to finish
constexpr size_t OUTPUT_SHOWN = 200;   // of a failed command's own messages

// Appends to a file, opened when the first character is printed.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override {
    flush();
    if (fd_ >= 0) ::close(fd_);
  }

  void write(std::span<const uint8_t> bytes) override {
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (pending_.size() >= FILE_BUFFER) flush();
  }
  void flush() override {
    if (pending_.empty()) return;
    // Once error_ holds a message the file is not opened again: fd_ stays -1, the loop below is
    // skipped and the bytes go straight into the lost count.
    if (fd_ < 0 && error_.empty()) {
      fd_ = open_to_write(path_, O_WRONLY | O_APPEND | O_CREAT, 0644, error_);
    }
    size_t done = 0;
    while (fd_ >= 0 && done < pending_.size()) {
      const ssize_t written = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (error_.empty()) error_ = written < 0 ? errno_text(errno) : "nothing was written";
        break;
      }
      done += static_cast<size_t>(written);
    }
    // What could not be written is dropped, not kept for another try: with 4096 bytes pending and
    // 4000 written, 96 are lost. This keeps the buffer from growing while the disk is full.
    lost_ += pending_.size() - done;
    pending_.clear();
  }
  std::string report() const override {
    // The count runs over the whole life of the printer, so a further loss changes the text, which
    // is how end_print_job notices it.
    if (lost_ == 0) return {};
    return "printer: cannot write " + path_ + ": " + error_ + "; " + std::to_string(lost_) +
           " characters were lost\n";
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string pending_;
  std::string error_;
  uint64_t lost_ = 0;
};

// Runs the command for each print job, its output kept aside for the report.
class CommandPrinter : public Printer {
 public:
  explicit CommandPrinter(std::string command) : command_(std::move(command)) {}
  ~CommandPrinter() override { flush(); }

  void write(std::span<const uint8_t> bytes) override;
  void flush() override;
  std::string report() const override { return failures_; }

 private:
  bool start();
  void send(const uint8_t* data, size_t size);
  void finish();
  void failed(const std::string& what);

  std::string command_;
  // -1 between jobs; write starts a command when it sees that, and flush has nothing to wait for.
  pid_t child_ = -1;
  int input_ = -1;   // the command's standard input
  int output_ = -1;  // a nameless file holding what it writes on stdout and stderr
  uint64_t job_lost_ = 0;
  std::string start_error_;  // why the command of this job could not be started
  std::string failures_;
};

void CommandPrinter::write(std::span<const uint8_t> bytes) {
  // An empty write must not start a command, or a job without output would still run one.
  if (bytes.empty()) return;
  // A failed start is not repeated for the rest of the job. Its bytes are counted as lost until
  // flush reports them and clears start_error_.
  if (child_ < 0 && (!start_error_.empty() || !start())) {
    job_lost_ += bytes.size();
    return;
  }
  send(bytes.data(), bytes.size());
}

// Runs `command` under /bin/sh with its standard input, output and error on the descriptors
// given; the child, or -1 with `error` set.
pid_t spawn_shell(std::string& command, int input, int output, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made on 0, 1 and 2 stay open in the command, while the close-on-exec originals go
  // away. That matters for the pipe's write end: a command holding it itself would wait forever
  // for end of file.
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  // The command gets the signals as a shell would, whatever this program blocks or ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, command.data(), nullptr};
  pid_t child = -1;
  error = ::posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? child : -1;
}

bool CommandPrinter::start() {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    start_error_ = "no pipe: " + errno_text(errno);
    return false;
  }
  // The temporary file has no name and lives as long as a descriptor refers to it, so the
  // duplicate keeps it after fclose. Without one, the output goes to /dev/null and a failure is
  // reported without the command's messages.
  FILE* kept = std::tmpfile();
  output_ = kept ? ::dup(::fileno(kept)) : ::open("/dev/null", O_WRONLY);
  if (kept) std::fclose(kept);
  ::fcntl(output_, F_SETFD, FD_CLOEXEC);
  int error = 0;
  child_ = spawn_shell(command_, pipe_ends[0], output_, error);
  ::close(pipe_ends[0]);
  if (child_ < 0) {
    ::close(pipe_ends[1]);
    ::close(output_);
    output_ = -1;
    start_error_ = errno_text(error);
    return false;
  }
  // With the read end closed here, the command's side holds the other one, so a write after it
  // quits fails with EPIPE. Non-blocking mode lets send limit its wait through poll.
  input_ = pipe_ends[1];
  ::fcntl(input_, F_SETFL, O_NONBLOCK);
  return true;
}

void CommandPrinter::send(const uint8_t* data, size_t size) {
  // A command that has stopped reading must not end the program with SIGPIPE.
  sigset_t pipe_signal;
  sigset_t old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  size_t done = 0;
  while (input_ >= 0 && done < size) {
    const ssize_t written = ::write(input_, data + done, size - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    pollfd p{input_, POLLOUT, 0};
    // A full pipe gets up to 5 s to make room. If none appears, the loop ends and the rest of this
    // write counts as lost.
    if (written < 0 && errno == EAGAIN && ::poll(&p, 1, COMMAND_WAIT_MS) == 1) continue;
    if (written < 0 && errno == EPIPE) {
      const timespec no_wait{0, 0};
      // The blocked signal must be taken off here, or it would be delivered as soon as the old
      // mask is back.
      sigtimedwait(&pipe_signal, nullptr, &no_wait);  // the one raised for this write
      int unread = 0;
      // Bytes the pipe accepted but the command did not read are lost too. If 600 of 1000 went in
      // and 150 of them are unread, the loss is 150 + 400 = 550.
      if (::ioctl(input_, FIONREAD, &unread) == 0) job_lost_ += static_cast<uint64_t>(unread);
      ::close(input_);  // nothing more can reach the command
      input_ = -1;
    }
    break;  // the command is gone, or takes nothing
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  job_lost_ += size - done;
}

void CommandPrinter::flush() {
  if (child_ < 0) {
    if (job_lost_ > 0) {
      failed("could not be started (" + start_error_ + "); " + std::to_string(job_lost_) +
             " characters were lost");
    }
    job_lost_ = 0;
    start_error_.clear();  // the next job tries again
    return;
  }
  // Closing the pipe gives the command its end of file. It has to come before finish, or a command
  // that reads to the end would run into the time limit.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  finish();
}

// Waits, within COMMAND_WAIT_MS, for the command to end, and tells how it went.
void CommandPrinter::finish() {
  int status = 0;
  pid_t ended = ::waitpid(child_, &status, WNOHANG);
  // A process descriptor becomes readable when the process ends, so poll can wait for that with a
  // time limit, which waitpid does not offer.
  const int pidfd = ended == 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child_, 0)) : -1;
  if (ended == 0 && pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, COMMAND_WAIT_MS);
    ::close(pidfd);
    ended = ::waitpid(child_, &status, WNOHANG);
  }
  std::string how;
  if (ended == 0) {
    how = "was still running after " + std::to_string(COMMAND_WAIT_MS / 1000) + " s";
  } else if (ended < 0) {
    how = "could not be waited for: " + errno_text(errno);
  } else if (WIFSIGNALED(status)) {
    how = "was killed by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    how = "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  // A command may exit with status 0 without having read its whole input; the lost count is then
  // the one sign of it.
  if (how.empty() && job_lost_ > 0) how = "stopped reading";
  if (!how.empty()) {
    char said[OUTPUT_SHOWN + 1] = {};
    // Read from offset 0 explicitly, because the descriptor shares its file position with the
    // command, whose writes have moved it to the end.
    const ssize_t got = ::pread(output_, said, OUTPUT_SHOWN, 0);
    std::string text(said, got > 0 ? static_cast<size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Line feeds inside the messages become blanks, so they do not split the entry that
    // end_print_job cuts out as the last line.
    for (char& c : text) c = c == '\n' ? ' ' : c;
    if (!text.empty()) how += ": " + text;
    if (job_lost_ > 0) how += "; " + std::to_string(job_lost_) + " characters were lost";
    failed(how);
  }
  ::close(output_);
  output_ = -1;
  child_ = -1;
  job_lost_ = 0;
}

void CommandPrinter::failed(const std::string& what) {
  failures_ += "printer: the command \"" + command_ + "\" " + what + "\n";
}

// Hands what is printed to the printer underneath as its charset writes it.
class TranslatingPrinter : public Printer {
 public:
  TranslatingPrinter(std::unique_ptr<Printer> printer, PrinterCharset charset)
      : printer_(std::move(printer)), charset_(charset) {}

  void write(std::span<const uint8_t> bytes) override {
    const std::string text = printer_text(bytes, charset_);
    printer_->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  void flush() override { printer_->flush(); }
  std::string report() const override { return printer_->report(); }

 private:
  std::unique_ptr<Printer> printer_;
  PrinterCharset charset_;
};

}  // namespace

std::string printer_text(std::span<const uint8_t> bytes, PrinterCharset charset) {
  std::string text;
  if (charset == PrinterCharset::CP437) return text.assign(bytes.begin(), bytes.end());
  for (const uint8_t byte : bytes) {
    if (byte == '\f' || byte == '\r' || byte == '\n') {
      text += static_cast<char>(byte);
    } else if (charset == PrinterCharset::UTF8) {
      append_utf8(text, cp437_to_unicode(byte));
    } else {
      text += cp437_to_ascii(byte);
    }
  }
  return text;
}

std::string end_print_job(Printer& printer) {
  // Reports build up over the run, so a text that differs after the flush means this flush
  // recorded a failure. For a command, the last line is the newest entry.
  const std::string before = printer.report();
  printer.flush();
  std::string after = printer.report();
  if (after == before) return {};
  while (!after.empty() && after.back() == '\n') after.pop_back();
  const size_t line = after.rfind('\n');
  return line == std::string::npos ? after : after.substr(line + 1);
}

std::unique_ptr<Printer> open_printer(const std::string& setting_given, PrinterCharset charset,
                                      std::string& error) {
  error.clear();
  const std::string text = setting_given.empty() ? DEFAULT_PRINTER : setting_given;
  PrinterSetting setting;
  if (!parse_printer_setting(text, setting, error)) return nullptr;
  std::unique_ptr<Printer> printer;
  switch (setting.kind) {
    case PrinterSetting::NONE:
      return nullptr;
    case PrinterSetting::FILE:
      printer = std::make_unique<FilePrinter>(setting.target);
      break;
    case PrinterSetting::COMMAND:
      printer = std::make_unique<CommandPrinter>(setting.target);
      break;
  }
  // CP437 takes the PC's bytes as they are, so it needs no translating layer.
  if (!printer || charset == PrinterCharset::CP437) return printer;
  return std::make_unique<TranslatingPrinter>(std::move(printer), charset);
}

}  // namespace host
