// The program in a real terminal, measured from outside: pagedial runs on a pty as a person would
// start it; libvterm shows what it drew. Start-up time to the banner, CPU while it waits for a
// key, key-to-screen latency, and the bytes written per typed character and per Down against the
// cells that changed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_session.h"

namespace {

// The program's own wait before the banner: 18 BIOS ticks of 65536 / 1193182 s.
constexpr double OWN_WAIT_MS = 18 * 65536.0 * 1000.0 / 1193182.0;
constexpr double IDLE_CPU_GOAL_PERCENT = 1.0;
constexpr double KEY_LATENCY_GOAL_MS = 10.0;

using bench::median;
using bench::now_ms;
using Session = bench::PtySession;

size_t cells_changed(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  return changed;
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
  const std::string binary = bench::pagedial_binary(argc, argv);
  if (binary.empty()) return 1;
  const std::filesystem::path folder = bench::fresh_folder("pagedial-bench");

  int code = -1;
  {
    Session s({binary, "--com1=modem", "--com2=none", "--printer=none"}, folder);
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
  return bench::finish(folder, code);
}
