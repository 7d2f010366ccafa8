// The record sort kit: sorts CR LF records by the keys of its control string, keeps equal keys in
// their order, refuses what it cannot read, and sorts a file onto itself so that a failure at any
// step leaves the original whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/record_sort.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

const char* const FILE_NAME = "PHONE.DAT";
const char* const TEMPORARY_NAME = "PHONE.DAT.$$$";

// A phone list record, 69 bytes, with a number, a wait and digits unless a test names others.
std::string record(const std::string& name, const std::string& number = "555",
                   const std::string& wait = "5", const std::string& digits = "123") {
  return sim::phone_record(name, number, wait, digits);
}

struct SortResult {
  int16_t code = -1;
  uint32_t count = 0;
};

SortResult sort_in(sim::SimPc& pc, const char* control) {
  SortResult result;
  pc.run([&] {
    record_sort(FILE_NAME, FILE_NAME, control, &result.count, &result.code);
    return 0;
  });
  return result;
}

TEST(RecordSort, SortsByTheKeysAndKeepsEqualKeysInOrder) {
  struct Case {
    const char* what;
    const char* control;
    std::vector<std::string> records;
    std::vector<int> order;  // indexes into records, as they must come out
  };
  const Case cases[] = {
      {"by name, ascending",
       "S(1,15,C,A)",
       {record("SMITH"), record("ADAMS"), record("MILLER")},
       {1, 2, 0}},
      {"equal names keep their order",
       "S(1,15,C,A)",
       {record("SMITH", "1"), record("ADAMS"), record("SMITH", "2"), record("SMITH", "3")},
       {1, 0, 2, 3}},
      {"only the first 15 positions count",
       "S(1,15,C,A)",
       {record("SAME", "9"), record("SAME", "1")},
       {0, 1}},
      {"compared as bytes: upper case before lower case, blanks first",
       "S(1,15,C,A)",
       {record("b"), record("B"), record(""), record("A")},
       {2, 3, 1, 0}},
      {"a short record's missing positions count as blanks",
       "S(1,15,C,A)",
       {record("AB   X"), "AB\r\n"},
       {1, 0}},
      {"descending, then a second key ascending",
       "S(1,1,C,D,16,3,C,A)",
       {record("A", "200"), record("B", "300"), record("A", "100"), record("B", "100")},
       {3, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::string original;
    std::string expected;
    for (const std::string& r : c.records) original += r;
    for (int i : c.order) expected += c.records[i];
    pc.files.write(FILE_NAME, original);
    const SortResult result = sort_in(pc, c.control);
    EXPECT_EQ(result.code, SORT_OK);
    EXPECT_EQ(result.count, c.records.size());
    EXPECT_EQ(pc.files.read(FILE_NAME), expected);
    EXPECT_FALSE(pc.files.exists(TEMPORARY_NAME));
  }
}

TEST(RecordSort, AnUnterminatedLastRecordStaysARecordOfItsOwn) {
  sim::SimPc pc;
  const std::string last = record("ADAMS").substr(0, 67);  // no CR LF at the end of the file
  pc.files.write(FILE_NAME, record("SMITH") + last);
  EXPECT_EQ(sort_in(pc, "S(1,15,C,A)").code, SORT_OK);
  EXPECT_EQ(pc.files.read(FILE_NAME), record("ADAMS") + record("SMITH"));
}

TEST(RecordSort, RefusesAControlStringItCannotRead) {
  const char* const controls[] = {
      "",
      "S(1,15,C,A",
      "S(1,15,C,A)x",
      "S(0,15,C,A)",
      "S(1,0,C,A)",
      "S(1,15,X,A)",
      "S(1,15,C,B)",
      "S(1,15,C,A,)",
      "s(1,15,C,A)",
      "S(1 ,15,C,A)",
      "S(,15,C,A)",
      "S(99999999999,1,C,A)",
      "S()",
      nullptr,
  };
  for (const char* control : controls) {
    SCOPED_TRACE(control ? control : "(null)");
    sim::SimPc pc;
    const std::string original = record("SMITH") + record("ADAMS");
    pc.files.write(FILE_NAME, original);
    const SortResult result = sort_in(pc, control);
    EXPECT_NE(result.code, SORT_OK);
    EXPECT_EQ(pc.files.read(FILE_NAME), original);
  }
}

TEST(RecordSort, AMissingFileIsAnError) {
  sim::SimPc pc;
  EXPECT_NE(sort_in(pc, "S(1,15,C,A)").code, SORT_OK);
  EXPECT_FALSE(pc.files.exists(FILE_NAME));
  EXPECT_FALSE(pc.files.exists(TEMPORARY_NAME));
}

TEST(RecordSort, AFailureAtAnyStepLeavesTheOriginalWhole) {
  const std::string original = record("SMITH") + record("MILLER") + record("ADAMS");
  const std::string sorted = record("ADAMS") + record("MILLER") + record("SMITH");
  for (const pc::Fault kind : {pc::Fault::OPEN, pc::Fault::ALLOC, pc::Fault::READ, pc::Fault::WRITE,
                               pc::Fault::FLUSH, pc::Fault::RENAME}) {
    SCOPED_TRACE(static_cast<int>(kind));
    sim::SimPc pc;
    // Fail the first operation of the kind, then the second, ... until the sort gets through.
    int failures = 0;
    for (uint32_t nth = 1; nth < 50; ++nth) {
      SCOPED_TRACE(nth);
      pc.files.write(FILE_NAME, original);
      int16_t code = -1;
      uint32_t count = 0;
      pc.run([&] {
        pc::machine().faults().arm(kind, nth);
        record_sort(FILE_NAME, FILE_NAME, "S(1,15,C,A)", &count, &code);
        return 0;
      });
      EXPECT_FALSE(pc.files.exists(TEMPORARY_NAME));
      if (code == SORT_OK) {
        EXPECT_EQ(pc.files.read(FILE_NAME), sorted);
        break;
      }
      ++failures;
      EXPECT_EQ(pc.files.read(FILE_NAME), original);
    }
    EXPECT_GE(failures, 1) << "the kind is used by the sort";
  }
}

}  // namespace
