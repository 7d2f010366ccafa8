// The editor's start-up on a record file of 1 GiB: it measures the file and reads one window of
// records, so its memory stays flat whatever the file's size. Ctrl-End and Esc then reach and
// save the last record. Reports the process's peak resident set before and after. First on the
// simulated machine's virtual clock (edit_file alone, no sort), then as a user meets it: the real
// program on a pty, timed to its first full screen, to Ctrl-End's last record shown, and to its
// end after Esc (the save and the sort by name), with its peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/pty_session.h"
#include "editor/editor.h"
#include "tests/sim/sim_pc.h"
#include "window/window.h"

namespace {

constexpr uint64_t FILE_BYTES = 1ull << 30;
constexpr int RECORD = 69;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes whole records of distinct names, a megabyte at a time.
uint64_t write_records(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const uint64_t records = FILE_BYTES / RECORD;
  std::string chunk;
  for (uint64_t r = 0; r < records; ++r) {
    char line[RECORD + 1];
    std::snprintf(line, sizeof line, "N%-14llu%-35s%-2s%-15s\r\n",
                  static_cast<unsigned long long>(r + 1), "555 0000", "5", "123#");
    chunk.append(line, RECORD);
    if (chunk.size() >= (1u << 20)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return records;
}

field_def column(const char* name, int16_t width) {
  field_def f{};
  std::strcpy(f.name, name);
  f.width = width;
  f.type = 'C';
  return f;
}

// The program on the file in `folder`: false when a step did not come.
bool run_program(const std::string& binary, const std::filesystem::path& folder, uint64_t records) {
  char last_name[24];
  std::snprintf(last_name, sizeof last_name, "N%llu ", static_cast<unsigned long long>(records));
  bench::PtySession s({binary, "--com1=modem", "--com2=none", "--printer=none"}, folder);
  if (!s.wait_for("Number to Dial", 60000)) {
    std::printf("the real program: the phone list never appeared\n");
    return false;
  }
  s.settle(300);
  const double first_ms = s.last_output_ms() - s.started_ms();
  const double end_sent = bench::now_ms();
  s.type("\x1b[1;5F");  // Ctrl-End
  const bool at_end = s.wait_for(last_name, 60000);
  s.settle(100);
  const double end_ms = s.last_output_ms() - end_sent;
  const double esc_sent = bench::now_ms();
  s.type("\x1b");
  const int code = s.wait_exit(600000);
  const double esc_ms = s.exited_ms() - esc_sent;
  char first[16] = {};
  std::ifstream(folder / "PHONE.DAT", std::ios::binary).read(first, 15);
  const bool sorted = std::string(first) == std::string("N1") + std::string(13, ' ');
  const uint64_t size = std::filesystem::file_size(folder / "PHONE.DAT");
  std::printf("the real program on a pty (80 x 25, xterm-256color):\n");
  std::printf("  to the first full screen  %8.3f s   (the banner's own wait is 0.989 s of it)\n",
              first_ms / 1000);
  std::printf("  Ctrl-End to the last shown %7.1f ms%s\n", end_ms, at_end ? "" : " (NOT shown)");
  std::printf("  Esc to the end (save, sort) %6.3f s   exit %d, %s, %llu bytes\n", esc_ms / 1000,
              code, sorted ? "sorted by name" : "NOT sorted",
              static_cast<unsigned long long>(size));
  std::printf("  peak resident memory      %8.1f MiB\n", static_cast<double>(s.peak_kib()) / 1024);
  return at_end && code == 0 && sorted && size == records * RECORD;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = bench::pagedial_binary(argc, argv);
  if (binary.empty()) return 1;
  const std::filesystem::path folder = bench::fresh_folder("pagedial-1gib");
  sim::SimPc pc;
  const uint64_t records = write_records(pc.files.path("PHONE.DAT").string());
  const long rss_before = peak_rss_kib();

  field_def table[FIELD_TABLE_SIZE] = {};
  table[0] = column("Name", 15);
  table[1] = column("Number to Dial", 35);
  table[2] = column("Wait Secs.", 2);
  table[3] = column("Numbers to send", 15);
  uint32_t counted = 0;
  std::string last_row;
  pc.type(sim::CTRL_END);
  pc.checkpoint([&] {
    counted = editor_state.record_count;
    for (int c = 1; c <= 15; ++c) last_row += static_cast<char>(pc.character(13, c));
  });
  pc.type(sim::ESC);
  int16_t result = -1;
  const auto start = std::chrono::steady_clock::now();
  pc.run([&] {
    editor_reset();
    window_reset();
    init_video();
    result = edit_file(9, 0, 22, 79, 0, "PHONE.DAT", table);
    return 0;
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rss_after = peak_rss_kib();

  std::printf("file:             %llu records, %llu bytes\n",
              static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(records * RECORD));
  std::printf("editor:           returned %d, counted %u records, last shows \"%s\"\n", result,
              counted, last_row.c_str());
  std::printf("on the virtual clock, start, Ctrl-End and save (no sort): %.3f ms\n",
              seconds * 1000);
  std::printf("peak RSS:         %ld KiB before the editor, %ld KiB after (+%ld KiB)\n", rss_before,
              rss_after, rss_after - rss_before);
  std::filesystem::rename(pc.files.path("PHONE.DAT"), folder / "PHONE.DAT");
  const bool real = run_program(binary, folder, records);
  std::filesystem::remove_all(folder);
  return result == 0 && counted == records && real ? 0 : 1;
}
