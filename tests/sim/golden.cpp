/*
 * Renders the simulated screen as text and compares it with a stored file. The comparison is first
 * made on the whole text, byte for byte; only after a mismatch is it split into lines to report
 * the differences. A failure of either kind leaves the actual text in the build directory.
 */
#include "tests/sim/golden.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/video.h"

namespace sim {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline ends the last line and does not add an empty one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string attribute_map(const SimPc& pc) {
  const std::vector<uint8_t> cells = pc.screen_bytes();
  std::string map;
  char hex[3];
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
      // A cell is a character byte followed by its attribute: row 1, column 2 is cell 82, with its
      // attribute at byte 165.
      std::snprintf(hex, sizeof hex, "%02X", cells[(r * SCREEN_COLUMNS + c) * 2 + 1]);
      map += hex;
    }
    map += '\n';
  }
  return map;
}

std::string screen_with_attributes(const SimPc& pc) {
  return pc.screen_text() + "\n" + attribute_map(pc);
}

::testing::AssertionResult matches_golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path golden =
      std::filesystem::path(PAGEDIAL_SOURCE_DIR) / "tests" / "golden" / (name + ".txt");
  const std::filesystem::path review =
      std::filesystem::path(PAGEDIAL_BINARY_DIR) / "golden" / (name + ".txt");
  std::ifstream in(golden, std::ios::binary);
  std::string expected;
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    expected = text.str();
    if (expected == actual) return ::testing::AssertionSuccess();
  }
  // The folder must exist first, since opening the output file does not create it.
  std::filesystem::create_directories(review.parent_path());
  std::ofstream(review, std::ios::binary) << actual;
  if (!in) {
    return ::testing::AssertionFailure() << "no golden file " << golden
                                         << "; the actual screen is in " << review << " for review";
  }
  const auto want = lines_of(expected);
  const auto got = lines_of(actual);
  auto failure = ::testing::AssertionFailure();
  failure << "screen differs from " << golden << " (actual in " << review << "):\n";
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string a = i < want.size() ? want[i] : "<none>";
    const std::string b = i < got.size() ? got[i] : "<none>";
    if (a != b) failure << "line " << i + 1 << "\n  want: " << a << "\n  got:  " << b << "\n";
  }
  return failure;
}

}  // namespace sim
