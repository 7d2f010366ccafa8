// The whole program with its files in memory does what it does with them in a folder: every input
// of the whole-program fuzz target's corpus, run both ways, ends with the same exit code, screen,
// output, line traffic, virtual time, files and fired faults. PAGEDIAL_WHOLE_PROGRAM_CORPUS names
// other folders of inputs (separated by ':'), such as the one `make fuzz` grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "platform/faults.h"
#include "tests/fuzz/pagedial_input.h"
#include "tests/sim/sim_pc.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs() {
  std::string folders = PAGEDIAL_SOURCE_DIR "/tests/fuzz/corpus/pagedial";
  if (const char* more = std::getenv("PAGEDIAL_WHOLE_PROGRAM_CORPUS")) folders = more;
  std::vector<fs::path> found;
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Everything a run leaves that a test could look at.
std::string outcome(sim::SimPc& pc, const std::vector<uint8_t>& input) {
  fuzz::set_up_whole_program(pc, input.data(), input.size());
  std::ostringstream out;
  try {
    out << "exit " << pc.run(pagedial_main) << "\n";
  } catch (const sim::Stalled& stalled) {
    out << "stalled: " << stalled.what() << "\n";
  }
  out << pc.screen_text() << "console " << pc.console << "\nprinter " << pc.printer << "\nbells "
      << pc.bells << " keys " << pc.keys_typed << " idles " << pc.idles.size() << " at " << pc.now()
      << "\n";
  for (int com = 1; com <= 2; ++com) {
    out << "COM" << com << ":";
    for (const auto& sent : pc.com(com).sent()) out << " " << int{sent.byte} << "@" << sent.us;
    out << "\n";
  }
  for (const std::string& name : pc.files.names()) {
    out << "file " << name << " [" << pc.files.read(name) << "]\n";
  }
  for (int kind = 0; kind < static_cast<int>(pc::Fault::COUNT); ++kind) {
    out << pc.faults_at_end().fired(static_cast<pc::Fault>(kind));
  }
  return out.str();
}

TEST(FilesInMemory, TheWholeProgramDoesWhatItDoesOnTheDisk) {
  const std::vector<fs::path> all = inputs();
  ASSERT_FALSE(all.empty());
  for (const fs::path& path : all) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), {}};
    sim::SimPc on_disk;
    sim::SimPc in_memory(sim::IN_MEMORY);
    EXPECT_EQ(outcome(in_memory, input), outcome(on_disk, input));
  }
}

}  // namespace
