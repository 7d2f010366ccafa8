/*
 * Turns a call into one line of text and appends it to a log file that is opened and closed again
 * for each line. record() works out the time stamp, has describe_call() build the text and hands
 * the whole line to append_line(), which answers with an error text, empty on success. The caller
 * of record() learns nothing of a failure: it is counted and the first reason kept until report()
 * tells both, so report() belongs after the last call. A note set with set_note() goes only on
 * lines recorded after it.
 */
#include "host/calls/call_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "host/common/errno_text.h"
#include "host/common/visible_text.h"
#include "platform/files.h"

namespace host {

namespace {

constexpr uint64_t US_PER_S = 1000000;

std::string local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Rounded to one decimal: 9900000 us gives "9.9 s".
std::string seconds(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / US_PER_S);
  return text;
}

// Appends `line` in one write; an error text when it could not be written whole.
std::string append_line(const std::string& path, const std::string& line) {
  std::string why;
  const int fd = open_to_write(path, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
  if (fd < 0) return why;
  const ssize_t written = ::write(fd, line.data(), line.size());
  // Kept at once, because the lseek, ftruncate and close below may overwrite errno.
  const int write_error = errno;
  if (written > 0 && static_cast<size_t>(written) != line.size()) {
    // A full disk or a file-size limit took part of it: that part goes again, when it is still
    // the log's end, so that the next line does not begin on a cut-off one.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    // After an O_APPEND write the offset stands at the end of what was written, so a file size
    // equal to it shows no other line behind. If a 100-byte log takes 30 bytes of an 80-byte line,
    // end is 130 and the file is cut back to 100.
    if (end >= written && ::fstat(fd, &info) == 0 && info.st_size == end) {
      (void)!::ftruncate(fd, end - written);
    }
  }
  const int closed = ::close(fd);
  const int close_error = errno;
  // Tested before the cast below, which would turn -1 into a huge size.
  if (written < 0) return errno_text(write_error);
  if (static_cast<size_t>(written) != line.size()) {
    return "only " + std::to_string(written) + " of a line's " + std::to_string(line.size()) +
           " bytes could be written (a full disk, or a file-size limit)";
  }
  // The line has been written whole by now, so a close that was merely interrupted does not count
  // as a failure.
  if (closed != 0 && close_error != EINTR) return errno_text(close_error);
  return {};
}

}  // namespace

std::string describe_call(const TappedCall& call, bool utf8) {
  const std::string name =
      call.contact.empty() ? "-" : "\"" + cp437_for_script(call.contact, utf8) + "\"";
  std::string text = "COM" + std::to_string(call.com_number) + " " + call.route + " " + name + " " +
                     quoted(call.command) + " ";
  text += call.escaped ? "+++ after " + seconds(call.escaped_us - call.dialled_us) : "no +++";
  text += ": ";
  if (call.replies.empty()) text += "no reply";
  for (size_t i = 0; i < call.replies.size(); ++i) {
    if (i > 0) text += ", ";
    text += escaped(call.replies[i]);  // a CONNECT line carries whatever the line sent after it
  }
  if (call.characters_lost) text += "; characters were lost on the line";
  if (call.characters_dropped > 0) {
    text += "; " + std::to_string(call.characters_dropped) + " of the characters sent were dropped";
  }
  if (call.received_lost > 0) {
    text += "; " + std::to_string(call.received_lost) +
            " received characters were lost (they came faster than the port takes them)";
  }
  if (call.command_length() > MODEM_COMMAND_LIMIT) {
    text += "; the dial command has " + std::to_string(call.command_length()) +
            " characters after AT, more than the " + std::to_string(MODEM_COMMAND_LIMIT) +
            " many modems take";
  }
  if (call.line_went_away) text += "; the device went away during the call";
  if (call.cut_off)
    text += "; the built-in modem was cut off while dialling, before the last digit";
  if (call.built_in_modem) text += "; the built-in modem: no telephone call was made";
  return text;
}

CallLog::CallLog(std::string path, std::time_t wall_start, uint64_t start_us, bool utf8)
    : path_(std::move(path)), wall_start_(wall_start), start_us_(start_us), utf8_(utf8) {}

void CallLog::record(const TappedCall& call) {
  if (path_ == NO_CALL_LOG) return;
  // A dial time before the start counts as 0, since the unsigned difference would wrap round.
  const uint64_t since_start = call.dialled_us > start_us_ ? call.dialled_us - start_us_ : 0;
  // Fractions of a second are dropped: 2700000 us after the start adds 2 s.
  const std::time_t when = wall_start_ + static_cast<std::time_t>(since_start / US_PER_S);
  const std::string error = append_line(path_, local_time(when) + " " + describe_call(call, utf8_) +
                                                   (note_.empty() ? "" : "; " + note_) + "\n");
  if (error.empty()) return;
  ++unwritten_;
  if (error_.empty()) error_ = error;
}

std::string CallLog::report() const {
  if (unwritten_ == 0) return {};
  return "call log " + path_ + ": " + std::to_string(unwritten_) +
         " call(s) could not be written (" + error_ + ")\n";
}

}  // namespace host
