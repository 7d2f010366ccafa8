// The sort kit against the system's sort on one million phone records of 69 bytes, sorted by the
// 15-character name: `LC_ALL=C sort -s -k1.1,1.15` is the yardstick. Names hold no blanks, so the
// first blank-delimited field and the first 15 characters order the records alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/record_sort.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr int RECORDS = 1000000;

std::string make_records() {
  std::mt19937 random(1996);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::uniform_int_distribution<int> length(3, 15);
  std::string data;
  data.reserve(static_cast<size_t>(RECORDS) * 69);
  for (int i = 0; i < RECORDS; ++i) {
    std::string name;
    for (int n = length(random); n > 0; --n) name += static_cast<char>(letter(random));
    name.resize(15, ' ');
    char rest[64];
    std::snprintf(rest, sizeof rest, "555 %07d%24s%2d%15s", i, "", i % 60, "123#");
    data += name + rest + "\r\n";
  }
  return data;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  sim::SimPc pc;
  const std::string records = make_records();
  if (records.size() != static_cast<size_t>(RECORDS) * 69) {
    std::fprintf(stderr, "records are not 69 bytes\n");
    return 1;
  }
  pc.files.write("PHONE.DAT", records);
  pc.files.write("SYSTEM.DAT", records);

  int16_t return_code = -1;
  uint32_t count = 0;
  const auto kit_start = std::chrono::steady_clock::now();
  pc.run([&] {
    record_sort("PHONE.DAT", "PHONE.DAT", "S(1,15,C,A)", &count, &return_code);
    return 0;
  });
  const double kit_seconds = seconds_since(kit_start);

  const std::string command = "LC_ALL=C sort -s -k1.1,1.15 '" +
                              pc.files.path("SYSTEM.DAT").string() + "' -o '" +
                              pc.files.path("SYSTEM.DAT").string() + "'";
  const auto system_start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double system_seconds = seconds_since(system_start);

  const bool same = pc.files.read("PHONE.DAT") == pc.files.read("SYSTEM.DAT");
  std::printf("records:          %u (return code %d)\n", count, return_code);
  std::printf("record_sort:      %.3f s\n", kit_seconds);
  std::printf("sort -s -k1.1,1.15: %.3f s (exit %d)\n", system_seconds, status);
  std::printf("ratio:            %.2f (record_sort / sort), one run\n",
              kit_seconds / system_seconds);
  std::printf("same output:      %s\n", same ? "yes" : "NO");
  return return_code == 0 && status == 0 && same ? 0 : 1;
}
