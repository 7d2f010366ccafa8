// A page at 1200 baud as the other end of the line sees it: pagedial runs on a pty terminal with
// COM1 on a pty whose far end this benchmark holds and timestamps byte by byte. F9 on a contact
// with a wait of 2 seconds sends the dial command, waits 72 ticks and sends "+++". Reports the
// character times against 10 bits at 1200 baud, the wait from CR to "+++" against its tick count,
// and how often the program wakes during the wait (and, under strace, its polls) against the
// BIOS tick rate.
#include <fcntl.h>
#include <termios.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "platform/timer_rate.h"

namespace {

using pc::TICK_MS;
constexpr double CHARACTER_MS = 10 * 1000.0 / 1200;  // start bit, 8 data bits, stop bit
constexpr double CHARACTER_GOAL = 0.005;             // the median within 0.5 %
constexpr double JITTER_MS = 0.25;  // how much later one byte than the next may cross the pty
constexpr int WAIT_TICKS = 2 * 36;  // "Wait Secs." 2, no commas counted
constexpr double WAKE_GOAL_PER_S = 2;
const char* const F9 = "\x1b[20~";

struct Arrival {
  char byte;
  double ms;
};

struct Call {
  std::vector<Arrival> bytes;
  double cr_ms = -1;    // the dial command's CR arrived
  double plus_ms = -1;  // the first '+' arrived
  long switches_at_cr = 0;
  long switches_at_plus = 0;
};

// Presses F9 and Enter on the first contact and reads the far end of the line until "+++".
bool page_once(bench::PtySession& s, int line, Call& call) {
  s.type(F9);
  if (!s.wait_for("Number to send")) return false;
  s.settle(100);
  s.type("\r");
  std::string text;
  const double end = bench::now_ms() + 30000;
  while (text.find("+++") == std::string::npos && bench::now_ms() < end) {
    pollfd fds[2] = {{s.master_fd(), POLLIN, 0}, {line, POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char buffer[256];
      const ssize_t n = read(line, buffer, sizeof buffer);
      const double at = bench::now_ms();
      for (ssize_t i = 0; i < n; ++i) {
        call.bytes.push_back({buffer[i], at});
        text += buffer[i];
        if (buffer[i] == '\r' && call.cr_ms < 0) {
          call.cr_ms = at;
          call.switches_at_cr = s.voluntary_switches();
        }
        if (buffer[i] == '+' && call.plus_ms < 0) {
          call.plus_ms = at;
          call.switches_at_plus = s.voluntary_switches();
        }
      }
    }
    if (fds[0].revents & POLLIN) s.read_available();
  }
  s.settle(300);
  return call.plus_ms > 0 && call.cr_ms > 0;
}

void report_character_times(const Call& call) {
  std::vector<double> gaps;
  for (size_t i = 1; i < call.bytes.size() && call.bytes[i - 1].byte != '\r'; ++i) {
    gaps.push_back(call.bytes[i].ms - call.bytes[i - 1].ms);
  }
  if (gaps.empty()) return;
  const double middle = bench::median(gaps);
  const double shortest = *std::min_element(gaps.begin(), gaps.end());
  const double longest = *std::max_element(gaps.begin(), gaps.end());
  const bool met = std::fabs(middle - CHARACTER_MS) <= CHARACTER_MS * CHARACTER_GOAL;
  std::printf("%-30s %7.3f ms median, %.3f shortest, %.3f longest, over %zu gaps\n",
              "character time on the line", middle, shortest, longest, gaps.size());
  std::printf("%-30s %7.3f ms (10 bits at 1200 baud); median within 0.5 %%: %s\n",
              "  its physical time", CHARACTER_MS, met ? "met" : "NOT MET");
  std::printf("%-30s %7.1f %% of a character time\n", "  shortest gap",
              100 * shortest / CHARACTER_MS);
  // A byte the host is late to write makes the next gap short by as much, and that is only the
  // schedule catching up. A gap the line really had below the character time moves every later
  // byte ahead of the schedule the others keep: the typical offset from k character times.
  std::vector<double> offsets;
  for (size_t k = 0; k <= gaps.size(); ++k) {
    offsets.push_back(call.bytes[k].ms - call.bytes[0].ms - static_cast<double>(k) * CHARACTER_MS);
  }
  const double typical = bench::median(offsets);
  const double ahead = typical - *std::min_element(offsets.begin(), offsets.end());
  std::printf("%-30s %7.3f ms at most (goal: within %.2f ms, the pty's own delay): %s\n",
              "  ahead of the schedule", ahead, JITTER_MS, ahead <= JITTER_MS ? "met" : "NOT MET");
}

void report_wait(const Call& call) {
  const double waited = call.plus_ms - call.cr_ms;
  const double ticks = waited / TICK_MS;
  std::printf("%-30s %7.1f ms = %.2f ticks; the count: %d ticks; within one tick: %s\n",
              "CR to \"+++\"", waited, ticks, WAIT_TICKS,
              std::fabs(ticks - WAIT_TICKS) <= 1 ? "met" : "NOT MET");
  const double wakes = static_cast<double>(call.switches_at_plus - call.switches_at_cr);
  const double per_second = wakes / (waited / 1000);
  std::printf(
      "%-30s %7.2f a second (%.0f in %.1f s); a wake a tick: %.1f a second; "
      "goal at most %.0f: %s\n",
      "wake-ups during the wait", per_second, wakes, waited / 1000, 1000 / TICK_MS, WAKE_GOAL_PER_S,
      per_second <= WAKE_GOAL_PER_S ? "met" : "NOT MET");
}

// The polls strace saw between the write of the dial command's CR and the first '+'. A poll with
// no timeout straight after a sleep is a wasted wake; one after the program wrote is the look at
// the terminal and lines it takes when it has run a millisecond without waiting.
void report_polls(const std::string& trace_file) {
  std::ifstream trace(trace_file);
  std::string line;
  bool inside = false;
  bool after_sleep = false;
  int polls = 0;
  int wasted = 0;
  int busy_looks = 0;
  while (std::getline(trace, line)) {
    const bool write = line.find("write(") != std::string::npos;
    if (write && line.find(", \"\\r\", 1)") != std::string::npos) {
      inside = true;
      after_sleep = false;
      continue;
    }
    if (!inside) continue;
    if (write && line.find(", \"+\", 1)") != std::string::npos) break;
    if (write) {
      after_sleep = false;
      continue;
    }
    if (line.find("ppoll(") == std::string::npos) continue;
    ++polls;
    const bool zero = line.find("{tv_sec=0, tv_nsec=0}") != std::string::npos;
    if (zero && after_sleep) ++wasted;
    if (zero && !after_sleep) ++busy_looks;
    after_sleep = !zero;
  }
  std::printf(
      "%-30s %7d ppoll calls; with no timeout straight after a sleep: %d (goal: none); "
      "looks after a millisecond of running: %d\n",
      "polls during the wait", polls, wasted, busy_looks);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = bench::pagedial_binary(argc, argv);
  if (binary.empty()) return 1;
  const std::filesystem::path folder = bench::fresh_folder("pagedial-line");
  char record[70];
  std::snprintf(record, sizeof record, "%-15s%-35s%-2s%-15s\r\n", "JOHN", "5551234", "2", "123");
  std::ofstream(folder / "PHONE.DAT") << record;
  const std::string link = (folder / "com1").string();

  int code = -1;
  {
    bench::PtySession s(
        {binary, "--com1=pty", "--pty-link=" + link, "--com2=none", "--printer=none"}, folder);
    if (!s.wait_for("JOHN")) {
      std::fprintf(stderr, "the phone list never appeared\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    const int line = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw{};
    tcgetattr(line, &raw);
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);

    Call timed;
    if (!page_once(s, line, timed)) {
      std::fprintf(stderr, "the call never reached \"+++\"\n");
    } else {
      report_character_times(timed);
      report_wait(timed);
    }

    const std::string strace = bench::find_program("strace");
    if (strace.empty()) {
      std::printf("%-30s strace is not installed (make bench installs it): polls not counted\n",
                  "polls during the wait");
    } else {
      const std::string trace_file = (folder / "strace.txt").string();
      const pid_t tracer = fork();
      if (tracer == 0) {
        execl(strace.c_str(), "strace", "-qq", "-e", "trace=ppoll,write", "-o", trace_file.c_str(),
              "-p", std::to_string(s.pid()).c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      s.pump(500);  // lets strace attach
      Call traced;
      const bool paged = page_once(s, line, traced);
      kill(tracer, SIGINT);
      waitpid(tracer, nullptr, 0);
      if (paged) report_polls(trace_file);
    }
    close(line);
    s.type("\x1b");
    code = s.wait_exit();
  }
  return bench::finish(folder, code);
}
