// The sort kit against the system's sort, file to file, on phone lists of 69-byte records with
// distinct random names, sorted by the 15-character name: `LC_ALL=C sort -s -k1.1,1.15` is the
// yardstick (its first field is the name here, since names hold no blanks and the number follows
// a full-width name directly). Then a list sorted on Esc through the whole program. Each run is a
// process of its own, so that wall time, CPU time and peak memory are its own; they are printed
// beside the system sort's from the same run, with the goals: wall time at most 1.0 x sort's,
// peak memory at most 64 MiB.
//
// Usage: bench_record_sort_bench [RECORDS...] (default 1000000 10000000; the whole program's list
// has 1500000 records).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "platform/record_sort.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr int RECORD = 69;
constexpr uint64_t PROGRAM_RECORDS = 1500000;
constexpr double PEAK_GOAL_MIB = 64;

// Records of random names of 3 to 15 letters, a megabyte at a time.
void write_records(const std::string& path, uint64_t records, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::uniform_int_distribution<int> length(3, 15);
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (uint64_t r = 0; r < records; ++r) {
    char name[16];
    const int letters = length(random);
    for (int i = 0; i < letters; ++i) name[i] = static_cast<char>(letter(random));
    name[letters] = '\0';
    char line[RECORD + 1];
    std::snprintf(line, sizeof line, "%-15s555 %07llu%24s%2d%-15s\r\n", name,
                  static_cast<unsigned long long>(r % 10000000), "", static_cast<int>(r % 60),
                  "123#");
    chunk.append(line, RECORD);
    if (chunk.size() >= (1u << 20)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (std::memcmp(bx.data(), by.data(), static_cast<size_t>(x.gcount())) != 0) return false;
    if (x.gcount() == 0) return true;
  }
}

struct Measure {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  double peak = 0;  // MiB of resident memory at the most
  int status = -1;
};

// Runs `argv` as a process of its own and measures it.
Measure measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measure m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

void print_row(const char* what, const Measure& m) {
  std::printf("  %-28s %8.2f s %8.2f s %9.1f MiB   (exit %d)\n", what, m.wall, m.cpu, m.peak,
              m.status);
}

// The system sort of `in` and then `ours`, with the ratios and the goals; true when both ended
// well with the same output.
bool compare(const std::string& in, const std::string& by_sort, const char* label,
             const std::vector<std::string>& ours, const std::string& by_ours) {
  std::printf("  %-28s %10s %10s %13s\n", "", "wall", "CPU", "peak memory");
  const Measure sort = measure({"env", "LC_ALL=C", "sort", "-s", "-k1.1,1.15", in, "-o", by_sort});
  print_row("LC_ALL=C sort -s -k1.1,1.15", sort);
  const Measure kit = measure(ours);
  print_row(label, kit);
  std::printf("  %-28s %8.2f   %8.2f   %9.2f\n", "ratio (ours / sort)", kit.wall / sort.wall,
              kit.cpu / sort.cpu, kit.peak / sort.peak);
  const bool same = same_files(by_ours, by_sort);
  std::printf("  same output: %s; wall <= 1.0 x sort: %s; peak <= %.0f MiB: %s\n",
              same ? "yes" : "NO", kit.wall <= sort.wall ? "met" : "NOT met", PEAK_GOAL_MIB,
              kit.peak <= PEAK_GOAL_MIB ? "met" : "NOT met");
  return same && kit.status == 0 && sort.status == 0;
}

// --- the measured processes ---

int run_kit(const char* in, const char* out) {
  sim::SimPc pc;
  int16_t code = -1;
  uint32_t count = 0;
  pc.run([&] {
    record_sort(in, out, "S(1,15,C,A)", &count, &code);
    return 0;
  });
  return code;
}

// The whole program in `folder`, left with Esc at once: the save and the sort of PHONE.DAT.
int run_program(const char* folder) {
  sim::SimPc pc;
  pc.config.current_directory = folder;
  pc.type(sim::ESC);
  return pc.run(pagedial_main);
}

bool compare_kit(const std::filesystem::path& folder, uint64_t records) {
  const std::string in = (folder / "list.dat").string();
  const std::string by_kit = (folder / "kit.out").string();
  const std::string by_sort = (folder / "sort.out").string();
  write_records(in, records, static_cast<uint32_t>(records));
  std::printf("%llu records of %d bytes, file to file:\n", static_cast<unsigned long long>(records),
              RECORD);
  const bool ok = compare(in, by_sort, "record_sort S(1,15,C,A)",
                          {"/proc/self/exe", "--kit", in, by_kit}, by_kit);
  for (const std::string& name : {in, by_kit, by_sort}) std::filesystem::remove(name);
  return ok;
}

bool compare_program(const std::filesystem::path& folder) {
  const std::string list = (folder / "PHONE.DAT").string();
  const std::string by_sort = (folder / "sort.out").string();
  write_records(list, PROGRAM_RECORDS, 15);
  std::ofstream(folder / "modem.dat") << "2\r\n";
  std::printf("%llu records in PHONE.DAT, sorted on Esc through the whole program:\n",
              static_cast<unsigned long long>(PROGRAM_RECORDS));
  const bool ok = compare(list, by_sort, "pagedial, Esc",
                          {"/proc/self/exe", "--program", folder.string()}, list);
  for (const std::string& name : {list, by_sort}) std::filesystem::remove(name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--kit") == 0) return run_kit(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return run_program(argv[2]);
  std::vector<uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000, 10000000};
  std::string pattern = (std::filesystem::temp_directory_path() / "sort-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  bool ok = true;
  for (const uint64_t records : sizes) ok = compare_kit(folder, records) && ok;
  ok = compare_program(folder) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
