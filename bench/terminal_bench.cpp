// The program in a real terminal, measured from outside: pagedial runs on a pty as a person would
// start it; libvterm shows what it drew. Start-up time to the banner, CPU while it waits for a
// key, key-to-screen latency, and the bytes written per typed character and per Down against the
// cells that changed.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
// The program's own wait before the banner: 18 BIOS ticks of 65536 / 1193182 s.
constexpr double OWN_WAIT_MS = 18 * 65536.0 * 1000.0 / 1193182.0;
constexpr double IDLE_CPU_GOAL_PERCENT = 1.0;
constexpr double KEY_LATENCY_GOAL_MS = 10.0;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class Session {
 public:
  Session(const std::string& binary, const std::filesystem::path& folder) {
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
      execl(binary.c_str(), "pagedial", "--com1=modem", "--com2=none", "--printer=none",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    vterm_free(vterm_);
  }

  double started_ms() const { return started_ms_; }

  // Reads what the program writes for up to `wait_ms`; returns the bytes read.
  size_t pump(double wait_ms) {
    size_t total = 0;
    const double end = now_ms() + wait_ms;
    for (;;) {
      const double left = end - now_ms();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) break;
      char buffer[8192];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      last_output_ms_ = now_ms();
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
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) std::perror("write");
  }
  double last_output_ms() const { return last_output_ms_; }

  uint32_t glyph(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell.chars[0];
  }
  // Every cell's glyph and colours, to count what a key changed.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> cells;
    for (int r = 0; r < ROWS; ++r) {
      for (int c = 0; c < COLUMNS; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        std::ostringstream key;
        key << cell.chars[0] << '/' << int(cell.fg.indexed.idx) << '/' << int(cell.bg.indexed.idx)
            << '/' << cell.attrs.reverse << cell.attrs.bold;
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
  int wait_exit() {
    int status = 0;
    const double end = now_ms() + 10000;
    while (waitpid(pid_, &status, WNOHANG) == 0 && now_ms() < end) pump(50);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  double started_ms_ = 0;
  double last_output_ms_ = 0;
};

size_t cells_changed(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  return changed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Presses `key` `count` times (with `undo` after each when given) and reports bytes and cells.
void measure_key(Session& s, const char* name, const std::string& key, const std::string& undo,
                 int count, std::vector<double>* latencies) {
  size_t bytes = 0;
  size_t cells = 0;
  for (int i = 0; i < count; ++i) {
    const auto before = s.snapshot();
    const double sent = now_ms();
    s.type(key);
    bytes += s.settle(100);
    if (latencies) latencies->push_back(s.last_output_ms() - sent);
    cells += cells_changed(before, s.snapshot());
    if (!undo.empty()) {
      s.type(undo);
      s.settle(100);
    }
  }
  std::printf("%-28s %6.1f bytes for %5.1f cells changed\n", name,
              static_cast<double>(bytes) / count, static_cast<double>(cells) / count);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  const std::string binary = argc > 1 ? argv[1] : (self.parent_path() / "pagedial").string();
  if (access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no pagedial at %s\n", binary.c_str());
    return 1;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pagedial-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "modem.dat") << "1\r\n";

  int code = -1;
  {
    Session s(binary, folder);
    // The banner's top left corner at row 1, column 18.
    double banner_ms = -1;
    while (now_ms() - s.started_ms() < 10000) {
      s.pump(5);
      if (s.glyph(1, 18) == 0x2554) {
        banner_ms = s.last_output_ms() - s.started_ms();
        break;
      }
    }
    if (banner_ms < 0) {
      std::fprintf(stderr, "the banner never appeared\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    // Besides its own 18 ticks, INT 14h's receive waits up to 18 more for a modem that sends
    // nothing back.
    const double waits_ms = banner_ms > 2 * OWN_WAIT_MS ? 2 * OWN_WAIT_MS : OWN_WAIT_MS;
    std::printf("%-28s %8.1f ms (the program's own waits %.1f ms, the rest %.1f ms)\n",
                "start-up to the banner", banner_ms, waits_ms, banner_ms - waits_ms);
    s.settle(300);

    const double cpu_before = s.cpu_seconds();
    const double wall_before = now_ms();
    s.pump(3000);
    const double idle_percent =
        100.0 * (s.cpu_seconds() - cpu_before) / ((now_ms() - wall_before) / 1000.0);
    std::printf("%-28s %8.2f %% of a core (goal under %.0f %%)\n", "CPU while waiting for a key",
                idle_percent, IDLE_CPU_GOAL_PERCENT);

    std::vector<double> latencies;
    measure_key(s, "per typed character", "a", "", 30, &latencies);
    std::printf("%-28s %8.2f ms median, %.2f ms worst (goal under %.0f ms)\n", "key to screen",
                median(latencies), *std::max_element(latencies.begin(), latencies.end()),
                KEY_LATENCY_GOAL_MS);
    s.type("\t");
    s.settle();
    measure_key(s, "per Down (then Up)", "\x1b[B", "\x1b[A", 20, nullptr);
    s.type("\x1b");
    code = s.wait_exit();
  }
  std::filesystem::remove_all(folder);
  if (code != 0) {
    std::fprintf(stderr, "pagedial ended with %d\n", code);
    return 1;
  }
  return 0;
}
