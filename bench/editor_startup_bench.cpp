// The editor's start-up on a record file of 1 GiB: it measures the file and reads one window of
// records, so its memory stays flat whatever the file's size. Ctrl-End and Esc then reach and
// save the last record. Reports the process's peak resident set before and after.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace

int main() {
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
  std::printf("start, Ctrl-End and save: %.3f ms\n", seconds * 1000);
  std::printf("peak RSS:         %ld KiB before the editor, %ld KiB after (+%ld KiB)\n", rss_before,
              rss_after, rss_after - rss_before);
  return result == 0 && counted == records ? 0 : 1;
}
