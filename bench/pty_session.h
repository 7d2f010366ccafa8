// A program run on a pty of 80 x 25 as a person would start it in a terminal, with libvterm
// showing what it drew: what the terminal benchmarks measure pagedial (and its peers) through.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The pagedial next to this benchmark, or the one named by the first argument; empty (and said
// on standard error) when there is none.
inline std::string pagedial_binary(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  const std::string binary = argc > 1 ? argv[1] : (self.parent_path() / "pagedial").string();
  if (access(binary.c_str(), X_OK) == 0) return binary;
  std::fprintf(stderr, "no pagedial at %s\n", binary.c_str());
  return {};
}

// A fresh folder for one run, with modem.dat choosing COM1.
inline std::filesystem::path fresh_folder(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "modem.dat") << "1\r\n";
  return folder;
}

// A program on the path, or empty.
inline std::string find_program(const std::string& name) {
  std::istringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(path, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Removes the run's folder; the benchmark's exit code for pagedial's.
inline int finish(const std::filesystem::path& folder, int pagedial_code) {
  std::filesystem::remove_all(folder);
  if (pagedial_code == 0) return 0;
  std::fprintf(stderr, "pagedial ended with %d\n", pagedial_code);
  return 1;
}

class PtySession {
 public:
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  // Runs `command` (the program first) in `folder` with TERM and the locale of a UTF-8 xterm.
  PtySession(const std::vector<std::string>& command, const std::filesystem::path& folder,
             const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    vterm_ = vterm_new(ROWS, COLUMNS);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    winsize size{};
    size.ws_row = ROWS;
    size.ws_col = COLUMNS;
    started_ms_ = now_ms();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> arguments;
      for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
      arguments.push_back(nullptr);
      execv(arguments[0], arguments.data());
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    vterm_free(vterm_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }
  double started_ms() const { return started_ms_; }
  double last_output_ms() const { return last_output_ms_; }

  // Takes what the program wrote, as a caller that polls the pty itself read it.
  void feed(const char* bytes, size_t size) {
    vterm_input_write(vterm_, bytes, size);
    last_output_ms_ = now_ms();
    bytes_read_ += size;
    for (size_t i = 0; i < size; ++i) high_bytes_ += static_cast<unsigned char>(bytes[i]) >= 0x80;
  }
  // Every byte the program has written so far.
  size_t bytes_read() const { return bytes_read_; }
  // Of them, the bytes of glyphs outside ASCII (every byte of a UTF-8 glyph is 80h or above).
  size_t glyph_bytes_read() const { return high_bytes_; }
  // Reads whatever the program has written, without waiting; returns the bytes read.
  size_t read_available() {
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return 0;
    feed(buffer, static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  // Reads what the program writes for up to `wait_ms`; returns the bytes read.
  size_t pump(double wait_ms) {
    size_t total = 0;
    const double end = now_ms() + wait_ms;
    for (;;) {
      const double left = end - now_ms();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) break;
      const size_t n = read_available();
      if (n == 0) break;
      total += n;
    }
    return total;
  }
  // Reads until the program has written nothing for `quiet_ms`; returns the bytes read.
  size_t settle(double quiet_ms = 150) {
    size_t total = 0;
    for (;;) {
      const size_t n = pump(quiet_ms);
      total += n;
      if (n == 0) return total;
    }
  }
  // Pumps until `text` shows on some row, for at most `limit_ms`.
  bool wait_for(const std::string& text, double limit_ms = 10000) {
    const double end = now_ms() + limit_ms;
    while (now_ms() < end) {
      if (shows(text)) return true;
      pump(5);
    }
    return shows(text);
  }
  // What the terminal sends for `key` in the mode the program has put it in (cursor keys are
  // ESC O B in application mode, ESC [ B else).
  std::string key_bytes(VTermKey key) {
    char buffer[64];
    while (vterm_output_read(vterm_, buffer, sizeof buffer) > 0) {
    }
    vterm_keyboard_key(vterm_, key, VTERM_MOD_NONE);
    const size_t n = vterm_output_read(vterm_, buffer, sizeof buffer);
    return std::string(buffer, n);
  }
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) std::perror("write");
  }

  uint32_t glyph(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell.chars[0];
  }
  // A row's text, UTF-8.
  std::string row_text(int row) const {
    std::string text;
    for (int c = 0; c < COLUMNS; ++c) {
      uint32_t g = glyph(row, c);
      if (g == 0) g = ' ';
      if (g < 0x80) {
        text += static_cast<char>(g);
      } else if (g < 0x800) {
        text += static_cast<char>(0xC0 | g >> 6);
        text += static_cast<char>(0x80 | (g & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | g >> 12);
        text += static_cast<char>(0x80 | (g >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (g & 0x3F));
      }
    }
    return text;
  }
  bool shows(const std::string& text) const {
    for (int r = 0; r < ROWS; ++r) {
      if (row_text(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every cell's glyph, colours and attributes, to count what a key changed.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> cells;
    for (int r = 0; r < ROWS; ++r) {
      for (int c = 0; c < COLUMNS; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        std::ostringstream key;
        key << cell.chars[0] << '/' << int(cell.fg.indexed.idx) << '/' << int(cell.bg.indexed.idx)
            << '/' << cell.attrs.reverse << cell.attrs.bold << cell.attrs.blink;
        cells.push_back(key.str());
      }
    }
    return cells;
  }
  // CPU seconds the program has used (user + system).
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // How often the program has gone to sleep of its own accord.
  long voluntary_switches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
  }
  // Waits up to `limit_ms` for the program to end; its exit code, -1 if it did not exit.
  int wait_exit(double limit_ms = 10000) {
    int status = 0;
    const double end = now_ms() + limit_ms;
    pid_t ended = 0;
    rusage usage{};
    while ((ended = wait4(pid_, &status, WNOHANG, &usage)) == 0 && now_ms() < end) pump(50);
    if (ended != pid_) return -1;
    pid_ = -1;
    exited_ms_ = now_ms();
    peak_kib_ = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // When wait_exit saw the program end, and its peak resident memory.
  double exited_ms() const { return exited_ms_; }
  long peak_kib() const { return peak_kib_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  double started_ms_ = 0;
  double last_output_ms_ = 0;
  size_t bytes_read_ = 0;
  size_t high_bytes_ = 0;
  double exited_ms_ = 0;
  long peak_kib_ = 0;
};

}  // namespace bench
