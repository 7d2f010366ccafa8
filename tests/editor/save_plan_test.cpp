/*
 * Checks how a save of the editor's window is chosen: at most one write and one cut in the
 * existing file, a file written anew, rows written in place, or no decision because it cannot be
 * told whether the name still leads to the file. The fixture turns a Case into a SaveStart and
 * hands it to plan_save with a file held in memory, so no disk is touched. SetUp first puts the
 * record layout into the global editor_state.
 */
#include "editor/save_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"

namespace {

// Records of four characters and CR LF.
constexpr int16_t LENGTH = 6;

// The text must have at most four characters: with more, the unsigned subtraction wraps and the
// string constructor throws.
std::string rec(const std::string& text) {
  return (text + std::string(4 - text.size(), ' ')) + "\r\n";
}

// A file held in memory, which counts what the plan asked of it.
class MemoryFile : public SaveFacts {
 public:
  std::string bytes;
  int named = 1;
  bool reads_fail = false;
  // The marker is not -1 because that is itself a length a test forces, for a file whose length is
  // not known.
  int64_t forced_length = -2;  // -2: the length of `bytes`
  int asked = 0;

  int still_named() override {
    ++asked;
    return named;
  }
  int64_t length() override {
    ++asked;
    return forced_length != -2 ? forced_length : static_cast<int64_t>(bytes.size());
  }
  bool read_records(uint32_t first, uint32_t count, char* into) override {
    ++asked;
    // Records are counted from 1, so record 3 starts at byte 12. A request that runs past the end
    // is refused whole, with nothing copied.
    const size_t at = static_cast<size_t>(first - 1) * LENGTH;
    const size_t size = static_cast<size_t>(count) * LENGTH;
    if (reads_fail || at + size > bytes.size()) return false;
    std::memcpy(into, bytes.data() + at, size);
    return true;
  }
};

// way, write_at, written and cut_to are what the plan should hold; the other values are input.
// write_at is a record number counted from 1, while cut_to is a length in bytes, -1 for no cut.
struct Case {
  const char* what = "";
  std::string file = {};
  std::vector<std::string> rows = {};  // "" for a row write_row skips
  uint32_t first = 1;
  SaveWay way = SaveWay::ANEW;
  uint32_t write_at = 0;
  std::string written = {};
  int64_t cut_to = -1;
  uint32_t appended_before_tail = 0;
  int named = 1;
  bool reads_fail = false;
};

class SavePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& e = editor_state;
    e.record_len = LENGTH;
    e.line_end_len = 2;
    std::memset(e.blank_record, ' ', LENGTH);
    std::memset(e.space_record, ' ', LENGTH);
  }

  SavePlan plan(const Case& c, MemoryFile& file, bool no_seek = false) {
    file.bytes = c.file;
    file.named = c.named;
    file.reads_fail = c.reads_fail;
    // SaveStart takes bare pointers into these strings, so they are kept in the fixture and must
    // not change until plan_save returns.
    rows.assign(c.rows.begin(), c.rows.end());
    SaveStart start;
    start.no_seek = no_seek;
    // A case needs at least one row, or this subtraction wraps.
    start.rows_last = static_cast<uint32_t>(c.rows.size()) - 1;
    start.window_first_record = c.first;
    start.appended_before_tail = c.appended_before_tail;
    start.record_len = LENGTH;
    for (const std::string& row : rows) start.rows.push_back(row.empty() ? nullptr : row.data());
    return plan_save(start, file);
  }
  std::vector<std::string> rows;
};

TEST_F(SavePlanTest, TakesOneChangeWhereOneSufficesAndWritesTheFileAnewOtherwise) {
  const std::string abc = rec("A") + rec("B") + rec("C");
  // In the second case records 2 and 4 differ, so one run of three records, 18 bytes, starts at
  // record 2 and takes the unchanged C along. A blank fourth record goes by cutting 24 bytes to
  // 18. A row for record 5 after only three records would leave a gap at record 4, so the file is
  // written anew. The same holds for dropping the appended blank record in front of PA, since a
  // cut there would take PA too.
  const Case cases[] = {
      {"nothing changed", abc, {rec("A"), rec("B"), rec("C")}, 1, SaveWay::ONE_CHANGE},
      {"two rows apart: one run with the unchanged record between written again",
       abc + rec("D"),
       {rec("A"), rec("b"), rec("C"), rec("d")},
       1,
       SaveWay::ONE_CHANGE,
       2,
       rec("b") + rec("C") + rec("d")},
      {"skipped rows change nothing",
       abc,
       {rec("A"), "", rec("c")},
       1,
       SaveWay::ONE_CHANGE,
       3,
       rec("c")},
      {"a window further down",
       abc + rec("D"),
       {rec("c"), rec("D")},
       3,
       SaveWay::ONE_CHANGE,
       3,
       rec("c")},
      {"rows appended after the last record",
       abc,
       {rec("C"), rec("D"), rec("E")},
       3,
       SaveWay::ONE_CHANGE,
       4,
       rec("D") + rec("E")},
      {"a blank last record in the window is cut",
       abc + rec(""),
       {rec("A"), rec("B"), rec("C"), rec("")},
       1,
       SaveWay::ONE_CHANGE,
       0,
       "",
       3 * LENGTH},
      {"a last record blanked is written, then cut",
       abc,
       {rec("A"), rec("B"), rec("")},
       1,
       SaveWay::ONE_CHANGE,
       3,
       rec(""),
       2 * LENGTH},
      {"a blank last record below the window is read and cut",
       abc + rec(""),
       {rec("a")},
       1,
       SaveWay::ONE_CHANGE,
       1,
       rec("a"),
       3 * LENGTH},
      {"only one record is cut",
       rec("A") + rec("") + rec(""),
       {rec("A"), rec(""), rec("")},
       1,
       SaveWay::ONE_CHANGE,
       0,
       "",
       2 * LENGTH},
      {"a row past a gap after the end", abc, {rec("F")}, 5, SaveWay::ANEW},
      {"a blank record before a partial one stays",
       abc + rec("") + "PA",
       {rec("A")},
       1,
       SaveWay::ONE_CHANGE},
      {"a partial record after a non-blank last one stays",
       abc + "PA",
       {rec("a")},
       1,
       SaveWay::ONE_CHANGE,
       1,
       rec("a")},
      {"a blank record appended in front of a partial one",
       abc + rec("") + "PA",
       {rec("A")},
       1,
       SaveWay::ANEW,
       0,
       "",
       -1,
       4},
      {"the file no longer has the name", abc, {rec("A")}, 1, SaveWay::ANEW, 0, "", -1, 0, 0},
      {"whether it has cannot be told", abc, {rec("A")}, 1, SaveWay::CANNOT_TELL, 0, "", -1, 0, -1},
      {"the records under the window cannot be read",
       abc,
       {rec("a")},
       1,
       SaveWay::ANEW,
       0,
       "",
       -1,
       0,
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file;
    const SavePlan p = plan(c, file);
    EXPECT_EQ(p.way, c.way);
    EXPECT_EQ(p.rows_last, c.rows.size() - 1);
    if (c.way == SaveWay::ONE_CHANGE) {
      EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), c.written);
      // With no bytes to write, write_at has no meaning and is not compared.
      if (!c.written.empty()) {
        EXPECT_EQ(p.write_at, c.write_at);
      }
      EXPECT_EQ(p.cut_to, c.cut_to);
    }
    if (c.way == SaveWay::ANEW) {
      EXPECT_EQ(p.anew.rows_last, static_cast<int64_t>(c.rows.size() - 1));
      EXPECT_TRUE(p.anew.drop_blank_last);
      EXPECT_EQ(p.anew.drop_before_tail, c.appended_before_tail);
    }
  }
}

TEST_F(SavePlanTest, WithNoSeekTheRowsGoInPlaceAndTheFileIsNotAsked) {
  MemoryFile file;
  // The row differs from the record in the file, so there is something to save, yet none of the
  // three questions may be put to the file.
  const SavePlan p = plan({"", rec("A"), {rec("a")}, 1, SaveWay::IN_PLACE}, file, true);
  EXPECT_EQ(p.way, SaveWay::IN_PLACE);
  EXPECT_EQ(file.asked, 0);
}

TEST_F(SavePlanTest, AFileTooLongForTheRecordNumbersOrOfNoKnownLengthIsWrittenAnew) {
  MemoryFile file;
  file.bytes = rec("A");
  const std::string row = rec("a");
  SaveStart start;
  start.record_len = LENGTH;
  start.rows.push_back(row.data());
  // The first length is that of 4,294,967,295 records, the highest number a uint32_t holds. The
  // file still has its name and record 1 can still be read, so only the length can lead to ANEW.
  for (const int64_t length : {int64_t{UINT32_MAX} * LENGTH, int64_t{-1}}) {
    file.forced_length = length;
    EXPECT_EQ(plan_save(start, file).way, SaveWay::ANEW);
  }
}

}  // namespace
