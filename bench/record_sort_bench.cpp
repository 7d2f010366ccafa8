// The sort kit against the system's sort, file to file, on phone lists of 69-byte records with
// distinct random names, sorted by the 15-character name: `LC_ALL=C sort -s -k1.1,1.15` is the
// yardstick (its first field is the name here, since names hold no blanks and the number follows
// a full-width name directly), with its defaults (several threads, a large buffer) and as the
// like-for-like peer, one thread in 64 MiB (`--parallel=1 -S 64M`). Then a list sorted on Esc
// through the whole program. Each run is a process of its own, so that wall time, user and system
// time, peak memory, page faults and what it wrote are its own; they are printed beside the system
// sort's from the same run, with the goals: wall time at most 1.0 x sort's, peak memory at most
// 64 MiB. Last, how the kit's cost grows from one size to the next, and the whole program on a
// list already in order, which it reads through and does not write.
//
// Usage: bench_record_sort_bench [RECORDS...] (default 1000000 10000000 30000000; the whole
// program's list has 1500000 records).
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
  double wall = 0;     // seconds
  double user = 0;     // CPU seconds in the process
  double system = 0;   // and in the kernel for it
  double peak = 0;     // MiB of resident memory at the most
  double faults = 0;   // minor page faults, in thousands
  double written = 0;  // bytes the process wrote through the file system
  int status = -1;
  double cpu() const { return user + system; }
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
  m.user = static_cast<double>(usage.ru_utime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  m.system = static_cast<double>(usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  m.peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.faults = static_cast<double>(usage.ru_minflt) / 1000.0;
  m.written = static_cast<double>(usage.ru_oublock) * 512.0;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

void print_row(const char* what, const Measure& m, double input_bytes) {
  std::printf("  %-44s %7.2f s %7.2f s %7.2f s %8.1f MiB %8.0f k %6.2f x   (exit %d)\n", what,
              m.wall, m.user, m.system, m.peak, m.faults, m.written / input_bytes, m.status);
}

const std::vector<std::string> SORT_DEFAULTS = {"env", "LC_ALL=C", "sort", "-s", "-k1.1,1.15"};
const std::vector<std::string> SORT_ONE_THREAD = {"env", "LC_ALL=C", "sort", "--parallel=1",
                                                  "-S",  "64M",      "-s",   "-k1.1,1.15"};

std::vector<std::string> with_files(std::vector<std::string> command, const std::string& in,
                                    const std::string& out) {
  command.insert(command.end(), {in, "-o", out});
  return command;
}

// The system sort of `in`, its one-thread 64 MiB form, and then `ours`, with the ratios and the
// goals; true when all ended well with the same output. `kit` gets our figures.
bool compare(const std::string& in, const std::string& by_sort, const char* label,
             const std::vector<std::string>& ours, const std::string& by_ours, Measure& kit) {
  const double input = static_cast<double>(std::filesystem::file_size(in));
  std::printf("  %-44s %9s %9s %9s %12s %10s %8s\n", "", "wall", "user", "system", "peak memory",
              "faults", "written");
  const Measure sort = measure(with_files(SORT_DEFAULTS, in, by_sort));
  print_row("LC_ALL=C sort -s -k1.1,1.15", sort, input);
  const std::string by_one = by_sort + ".one";
  const Measure one = measure(with_files(SORT_ONE_THREAD, in, by_one));
  print_row("LC_ALL=C sort --parallel=1 -S 64M -s -k1.1,1.15", one, input);
  kit = measure(ours);
  print_row(label, kit, input);
  std::printf("  %-44s %7.2f   %7.2f   %7.2f   %8.2f\n", "ratio (ours / sort's defaults)",
              kit.wall / sort.wall, kit.user / sort.user, kit.system / sort.system,
              kit.peak / sort.peak);
  std::printf("  %-44s %7.2f   %7.2f   %7.2f   %8.2f\n", "ratio (ours / sort, one thread, 64M)",
              kit.wall / one.wall, kit.user / one.user, kit.system / one.system,
              kit.peak / one.peak);
  const bool same = same_files(by_ours, by_sort) && same_files(by_one, by_sort);
  std::filesystem::remove(by_one);
  std::printf(
      "  same output: %s; wall <= 1.0 x sort's defaults: %s; <= 1.0 x one thread: %s; "
      "peak <= %.0f MiB: %s\n",
      same ? "yes" : "NO", kit.wall <= sort.wall ? "met" : "NOT met",
      kit.wall <= one.wall ? "met" : "NOT met", PEAK_GOAL_MIB,
      kit.peak <= PEAK_GOAL_MIB ? "met" : "NOT met");
  return same && kit.status == 0 && sort.status == 0 && one.status == 0;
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

bool compare_kit(const std::filesystem::path& folder, uint64_t records, Measure& kit) {
  const std::string in = (folder / "list.dat").string();
  const std::string by_kit = (folder / "kit.out").string();
  const std::string by_sort = (folder / "sort.out").string();
  write_records(in, records, static_cast<uint32_t>(records));
  std::printf("%llu records of %d bytes, file to file:\n", static_cast<unsigned long long>(records),
              RECORD);
  const bool ok = compare(in, by_sort, "record_sort S(1,15,C,A)",
                          {"/proc/self/exe", "--kit", in, by_kit}, by_kit, kit);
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
  Measure program;
  const bool ok = compare(list, by_sort, "pagedial, Esc",
                          {"/proc/self/exe", "--program", folder.string()}, list, program);
  for (const std::string& name : {list, by_sort}) std::filesystem::remove(name);
  return ok;
}

// The same list already in order, on Esc: read through and left as it is (it writes next to
// nothing), where the system's sort, which cannot know, writes it all again.
bool compare_program_in_order(const std::filesystem::path& folder) {
  const std::string list = (folder / "PHONE.DAT").string();
  const std::string by_sort = (folder / "sort.out").string();
  const std::string unsorted = (folder / "unsorted.dat").string();
  write_records(unsorted, PROGRAM_RECORDS, 15);
  const bool sorted = measure(with_files(SORT_DEFAULTS, unsorted, list)).status == 0;
  std::filesystem::remove(unsorted);
  std::ofstream(folder / "modem.dat") << "2\r\n";
  std::printf("%llu records in PHONE.DAT already in order, on Esc through the whole program:\n",
              static_cast<unsigned long long>(PROGRAM_RECORDS));
  Measure program;
  const bool ok =
      sorted && compare(list, by_sort, "pagedial, Esc, list in order",
                        {"/proc/self/exe", "--program", folder.string()}, list, program);
  for (const std::string& name : {list, by_sort}) std::filesystem::remove(name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--kit") == 0) return run_kit(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return run_program(argv[2]);
  std::vector<uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000, 10000000, 30000000};
  std::string pattern = (std::filesystem::temp_directory_path() / "sort-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  bool ok = true;
  std::vector<Measure> kits;
  for (const uint64_t records : sizes) {
    kits.emplace_back();
    ok = compare_kit(folder, records, kits.back()) && ok;
  }
  // How the kit's cost grows with the list, and where: what it writes beyond the input and the
  // output is the runs, once, and once more for each merge pass beyond the last.
  for (size_t i = 1; i < sizes.size(); ++i) {
    const double times = static_cast<double>(sizes[i]) / static_cast<double>(sizes[i - 1]);
    std::printf(
        "the kit from %llu to %llu records (x %.0f): wall x %.1f, user x %.1f, system x %.1f; "
        "written %.2f then %.2f times the input\n",
        static_cast<unsigned long long>(sizes[i - 1]), static_cast<unsigned long long>(sizes[i]),
        times, kits[i].wall / kits[i - 1].wall, kits[i].user / kits[i - 1].user,
        kits[i].system / kits[i - 1].system,
        kits[i - 1].written / static_cast<double>(sizes[i - 1] * RECORD),
        kits[i].written / static_cast<double>(sizes[i] * RECORD));
  }
  ok = compare_program(folder) && ok;
  ok = compare_program_in_order(folder) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
