// The program in a real terminal, measured from outside as a person uses it: pagedial runs on a
// pty of 80 x 25 and libvterm shows what it drew; vim, when installed, runs the same edits on the
// same pty in the same run, as the peer. Reports the bytes of the first screen, of each typed
// character (distinct ones, within the field), of Down, Up, PgDn and F1 open and close, with the
// cells each changed; and start-up, CPU while waiting, and key-to-screen latency.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_session.h"

namespace {

// The program's own wait before the banner: 18 BIOS ticks of 65536 / 1193182 s.
constexpr double OWN_WAIT_MS = 18 * 65536.0 * 1000.0 / 1193182.0;
constexpr double IDLE_CPU_GOAL_PERCENT = 1.0;
constexpr double KEY_LATENCY_GOAL_MS = 10.0;
constexpr double TYPED_GOAL = 13;
constexpr double DOWN_UP_GOAL = 24;
constexpr double FIRST_SCREEN_GOAL = 4000;
// Fourteen distinct characters: the Name field is fifteen wide.
constexpr const char* TYPED = "abcdefghijklmn";
constexpr int MOVES = 10;

const char* const DOWN = "\x1b[B";
const char* const UP = "\x1b[A";
const char* const PGDN = "\x1b[6~";
const char* const PGUP = "\x1b[5~";
const char* const F1 = "\x1bOP";

using bench::PtySession;

struct Figure {
  double bytes = 0;  // per key
  double cells = 0;  // cells changed per key
};

size_t cells_changed(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  return changed;
}

// Sends each key in turn and takes what the program writes until it is quiet; `latencies` gets
// the time from each key to the last byte of its answer.
Figure measure(PtySession& s, const std::vector<std::string>& keys,
               std::vector<double>* latencies = nullptr) {
  Figure figure;
  for (const std::string& key : keys) {
    const auto before = s.snapshot();
    const double sent = bench::now_ms();
    s.type(key);
    figure.bytes += static_cast<double>(s.settle(100));
    if (latencies) latencies->push_back(s.last_output_ms() - sent);
    figure.cells += static_cast<double>(cells_changed(before, s.snapshot()));
  }
  figure.bytes /= static_cast<double>(keys.size());
  figure.cells /= static_cast<double>(keys.size());
  return figure;
}

// Each key of `pair`, in turn, `times` times: the first's and the second's figures.
std::pair<Figure, Figure> measure_pair(PtySession& s, const std::string& first,
                                       const std::string& second, int times) {
  Figure a;
  Figure b;
  for (int i = 0; i < times; ++i) {
    const Figure one = measure(s, {first});
    const Figure two = measure(s, {second});
    a.bytes += one.bytes / times;
    a.cells += one.cells / times;
    b.bytes += two.bytes / times;
    b.cells += two.cells / times;
  }
  return {a, b};
}

std::vector<std::string> each_character(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

struct Run {
  double first_screen = 0;
  Figure typed, down, up, page_down, help_open, help_close;
  std::vector<double> latencies;
  int code = -1;
};

// pagedial on an empty phone list: the first Name field takes the typing.
std::optional<Run> run_pagedial(const std::string& binary, const std::filesystem::path& folder) {
  Run run;
  PtySession s({binary, "--com1=modem", "--com2=none", "--printer=none"}, folder);
  double banner_ms = -1;
  while (bench::now_ms() - s.started_ms() < 10000) {
    s.pump(5);
    if (banner_ms < 0 && s.glyph(1, 18) == 0x2554) banner_ms = s.last_output_ms() - s.started_ms();
    if (s.shows("Number to Dial")) break;
  }
  if (banner_ms < 0 || !s.shows("Number to Dial")) {
    std::fprintf(stderr, "the phone list never appeared; the screen:\n");
    for (int r = 0; r < PtySession::ROWS; ++r) std::fprintf(stderr, "%s\n", s.row_text(r).c_str());
    return std::nullopt;
  }
  s.settle(300);
  run.first_screen = static_cast<double>(s.bytes_read());
  // Besides its own 18 ticks, INT 14h's receive waits up to 18 more for a modem that sends
  // nothing back.
  const double waits_ms = banner_ms > 2 * OWN_WAIT_MS ? 2 * OWN_WAIT_MS : OWN_WAIT_MS;
  std::printf("%-24s %8.1f ms (the program's own waits %.1f ms, the rest %.1f ms)\n",
              "start-up to the banner", banner_ms, waits_ms, banner_ms - waits_ms);

  const double cpu_before = s.cpu_seconds();
  const double wall_before = bench::now_ms();
  s.pump(3000);
  const double idle_percent =
      100.0 * (s.cpu_seconds() - cpu_before) / ((bench::now_ms() - wall_before) / 1000.0);
  std::printf("%-24s %8.2f %% of a core (goal under %.0f %%)\n", "CPU while waiting for a key",
              idle_percent, IDLE_CPU_GOAL_PERCENT);

  run.typed = measure(s, each_character(TYPED), &run.latencies);
  std::tie(run.down, run.up) = measure_pair(s, DOWN, UP, MOVES);
  run.page_down = measure_pair(s, PGDN, PGUP, MOVES / 2).first;
  std::tie(run.help_open, run.help_close) = measure_pair(s, F1, " ", MOVES / 2);
  s.type("\x1b");
  run.code = s.wait_exit();
  return run;
}

// vim on a text of as many lines as fill two screens, the first of them empty for the typing.
std::optional<Run> run_vim(const std::string& vim, const std::filesystem::path& folder) {
  Run run;
  {
    std::ofstream text(folder / "lines.txt");
    text << "\n";
    for (int i = 1; i < 50; ++i) text << "line " << i << " of a text to page through\n";
  }
  PtySession s({vim, "-u", "DEFAULTS", "-i", "NONE", "-n", "lines.txt"}, folder);
  if (!s.wait_for("line 1 of")) {
    std::fprintf(stderr, "vim never showed its text\n");
    return std::nullopt;
  }
  s.settle(300);
  run.first_screen = static_cast<double>(s.bytes_read());
  s.type("i");
  s.settle();
  run.typed = measure(s, each_character(TYPED), &run.latencies);
  s.type("\x1b");
  s.settle();
  std::tie(run.down, run.up) = measure_pair(s, DOWN, UP, MOVES);
  run.page_down = measure_pair(s, PGDN, PGUP, MOVES / 2).first;
  std::tie(run.help_open, run.help_close) = measure_pair(s, F1, ":q\r", MOVES / 2);
  s.type(":q!\r");
  run.code = s.wait_exit();
  return run;
}

constexpr const char* FIGURE = "%8.1f bytes (%6.1f cells)";
constexpr const char* NO_FIGURE = "%27s";

void row(const char* what, const Figure& ours, const std::optional<Run>& peer, Figure Run::*field,
         double goal) {
  std::printf("%-24s ", what);
  std::printf(FIGURE, ours.bytes, ours.cells);
  std::printf("   ");
  if (peer) {
    std::printf(FIGURE, ((*peer).*field).bytes, ((*peer).*field).cells);
  } else {
    std::printf(NO_FIGURE, "-");
  }
  if (goal > 0)
    std::printf("   goal at most %.0f: %s", goal, ours.bytes <= goal ? "met" : "NOT MET");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = bench::pagedial_binary(argc, argv);
  if (binary.empty()) return 1;
  const std::filesystem::path folder = bench::fresh_folder("pagedial-bench");
  const std::optional<Run> ours = run_pagedial(binary, folder);
  if (!ours) return bench::finish(folder, -1);

  const std::string vim = bench::find_program("vim");
  std::optional<Run> peer;
  if (vim.empty()) {
    std::printf("vim is not installed (make bench installs it): no peer figures\n");
  } else {
    peer = run_vim(vim, folder);
  }

  std::printf("\n%-24s %27s   %27s\n", "", "pagedial", peer ? "vim" : "");
  const Figure first{ours->first_screen, 0};
  std::printf("%-24s %8.0f bytes %13s   ", "first screen", ours->first_screen, "");
  if (peer) {
    std::printf("%8.0f bytes %13s", peer->first_screen, "");
  } else {
    std::printf(NO_FIGURE, "-");
  }
  std::printf("   goal at most %.0f: %s\n", FIRST_SCREEN_GOAL,
              first.bytes <= FIRST_SCREEN_GOAL ? "met" : "NOT MET");
  row("per typed character", ours->typed, peer, &Run::typed, TYPED_GOAL);
  row("per Down", ours->down, peer, &Run::down, DOWN_UP_GOAL);
  row("per Up", ours->up, peer, &Run::up, DOWN_UP_GOAL);
  row("per PgDn", ours->page_down, peer, &Run::page_down, 0);
  row("F1 (help) open", ours->help_open, peer, &Run::help_open, 0);
  row("help closed", ours->help_close, peer, &Run::help_close, 0);
  std::printf("%-24s %8.2f ms median %11s   ", "key to screen", bench::median(ours->latencies), "");
  if (peer) std::printf("%8.2f ms median %11s", bench::median(peer->latencies), "");
  std::printf("   goal under %.0f ms\n", KEY_LATENCY_GOAL_MS);
  if (peer) {
    std::printf(
        "(vim -u DEFAULTS on a text of 50 lines: typing into its empty first line, help by "
        "F1 and closed by :q)\n");
  }
  return bench::finish(folder, ours->code);
}
