// The record sort kit: records are the CR LF lines and nothing else, sorted stably by the keys of
// the control string in bounded memory (runs merged from scratch files); what follows the last
// CR LF stays last. The sorted list replaces the file whole, in its own folder, keeping its mode,
// and never through anyone's link; what is not a regular file is never sorted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/record_sort.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"
#include "tests/sim/stepped_faults.h"

namespace {

const char* const FILE_NAME = "PHONE.DAT";
const char* const BY_NAME = "S(1,15,C,A)";

// A phone list record, 69 bytes, with a number, a wait and digits unless a test names others.
std::string record(const std::string& name, const std::string& number = "555",
                   const std::string& wait = "5", const std::string& digits = "123") {
  return sim::phone_record(name, number, wait, digits);
}

struct SortResult {
  int16_t code = -1;
  uint32_t count = 0;
};

// Runs one sort as a program on the simulated PC. The same name is passed for input and output, so
// the file is sorted in place. Files and pc.config must be set up before the call.
SortResult sort_in(sim::SimPc& pc, const char* control, const char* name = FILE_NAME) {
  SortResult result;
  pc.run([&] {
    record_sort(name, name, control, &result.count, &result.code);
    return 0;
  });
  return result;
}

// --- the reference: a stable sort written for the test, record by record ---

struct TestKey {
  // Counted from 0, while the control string counts from 1: S(10,20,C,A) is {9, 20, false}.
  size_t start;
  size_t length;
  bool descending;
};

// Joins a record's key fields into one string, so that a single ascending comparison decides the
// order. The record must end in CR LF, as its last two bytes are cut off unseen.
std::string key_of(const std::string& record, const std::vector<TestKey>& keys) {
  const std::string data = record.substr(0, record.size() - 2);
  std::string key;
  for (const TestKey& k : keys) {
    for (size_t i = k.start; i < k.start + k.length; ++i) {
      // Blanks fill positions past the record's end. Every key then has the same width, and a
      // later field can never slide into an earlier one's place.
      const unsigned char byte = i < data.size() ? data[i] : ' ';
      // The complement turns descending into ascending: A (65) becomes 190 and B (66) becomes 189,
      // so B comes first. Padding blanks are complemented as well.
      key += static_cast<char>(k.descending ? 255 - byte : byte);
    }
  }
  return key;
}

// The file's CR LF records stably sorted by `keys`, then whatever followed the last CR LF.
std::string sorted_reference(const std::string& file, const std::vector<TestKey>& keys) {
  std::vector<std::string> records;
  size_t start = 0;
  // Cuts after each CR LF. For B CR LF A CR LF X the records are bytes 0 to 2 and 3 to 5, and
  // start ends at 6, where the tail X begins.
  for (size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", start)) {
    records.push_back(file.substr(start, at + 2 - start));
    start = at + 2;
  }
  std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
    const std::string ka = key_of(a, keys), kb = key_of(b, keys);
    // Plain char may be signed, which would put bytes from 80h up, complemented ones among them,
    // before the blank. The cast compares them as 0 to 255.
    return std::lexicographical_compare(
        ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  std::string out;
  for (const std::string& r : records) out += r;
  // With no CR LF in the file start is still 0, so the whole file counts as tail and comes back
  // unchanged.
  return out + file.substr(start);
}

// Records with few distinct keys (so that many are equal), of lengths from none to a few
// hundred bytes, some with a bare CR or LF inside.
std::string random_records(std::mt19937& random, size_t count) {
  std::uniform_int_distribution<int> letter('A', 'D');
  std::uniform_int_distribution<int> length(0, 120);
  std::uniform_int_distribution<int> oddity(0, 19);
  std::string file;
  for (size_t i = 0; i < count; ++i) {
    std::string data;
    for (int n = length(random); n > 0; --n) data += static_cast<char>(letter(random));
    // The LF goes in at two thirds and the CR at a quarter of the length, at least three bytes
    // apart from six bytes up (4 and 1 for six). A record that gets both therefore never gains a
    // CR LF of its own, and the file holds exactly `count` records.
    if (data.size() >= 6 && oddity(random) == 0) data[data.size() * 2 / 3] = '\n';
    if (data.size() >= 6 && oddity(random) == 1) data[data.size() / 4] = '\r';
    if (oddity(random) == 2) data += std::string(300, 'Z');
    file += data + std::to_string(i) + "\r\n";  // the number tells equal keys apart
  }
  return file;
}

TEST(RecordSort, SortsByTheKeysAndKeepsEqualKeysInOrder) {
  struct Case {
    const char* what;
    const char* control;
    std::vector<std::string> records;
    std::vector<int> order;  // indexes into records, as they must come out
  };
  // In the last case the first letter sorts descending and positions 16 to 18, the number,
  // ascending. B 100 and B 300 come first, then A 100 and A 200, which gives 3, 1, 2, 0. In the
  // case before it, AB padded with blanks precedes AB with an X in position 6.
  const Case cases[] = {
      {"by name, ascending",
       BY_NAME,
       {record("SMITH"), record("ADAMS"), record("MILLER")},
       {1, 2, 0}},
      {"equal names keep their order",
       BY_NAME,
       {record("SMITH", "1"), record("ADAMS"), record("SMITH", "2"), record("SMITH", "3")},
       {1, 0, 2, 3}},
      {"only the first 15 positions count",
       BY_NAME,
       {record("SAME", "9"), record("SAME", "1")},
       {0, 1}},
      {"compared as bytes: upper case before lower case, blanks first",
       BY_NAME,
       {record("b"), record("B"), record(""), record("A")},
       {2, 3, 1, 0}},
      {"a short record's missing positions count as blanks",
       BY_NAME,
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
    // The list must be the only file left, so a forgotten scratch file fails the test as well.
    EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
  }
}

TEST(RecordSort, OnlyCrLfEndsARecordAndWhatFollowsTheLastStaysLast) {
  struct Case {
    const char* what;
    std::string tail;  // after the records
  };
  // Several tails begin with ADA, which would sort ahead of BAKER if the tail were taken for a
  // record.
  const Case cases[] = {
      {"a DOS end-of-file byte", "\x1A"},
      {"a stray line feed", "\n"},
      {"a stray carriage return", "\r"},
      {"a short unterminated name", "ADA"},
      {"a 22-byte partial record", record("ADAMS").substr(0, 22)},
      {"a 67-byte record without its line end", record("ADAMS").substr(0, 67)},
      {"a record ending in a bare line feed", record("ADAMS").substr(0, 67) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::string split = record("MILLER");
    // Both bytes lie beyond the 15 key positions, so MILLER still sorts between BAKER and SMITH.
    split[20] = '\n';  // a bare LF or CR inside a record is data
    split[30] = '\r';
    const std::string file = record("SMITH") + split + record("BAKER") + c.tail;
    pc.files.write(FILE_NAME, file);
    const SortResult first = sort_in(pc, BY_NAME);
    EXPECT_EQ(first.code, SORT_OK);
    // The tail is not counted, even where it is a whole record lacking only its line end.
    EXPECT_EQ(first.count, 3u);
    const std::string once = record("BAKER") + split + record("SMITH") + c.tail;
    EXPECT_EQ(pc.files.read(FILE_NAME), once);
    EXPECT_EQ(sort_in(pc, BY_NAME).code, SORT_OK);
    EXPECT_EQ(pc.files.read(FILE_NAME), once) << "a second sort changes nothing";
  }
}

TEST(RecordSort, BoundedMemoryGivesExactlyTheStableSortForEveryKey) {
  // Entry k here and entry k of keys below describe the same sort, one for the kit and one for the
  // reference. Change them together.
  const char* const controls[] = {
      BY_NAME, "S(1,1,C,A)", "S(3,4,C,D,1,2,C,A)", "S(10,20,C,A)", "S(60,30,C,D)",
  };
  const std::vector<TestKey> keys[] = {
      {{0, 15, false}}, {{0, 1, false}},  {{2, 4, true}, {0, 2, false}},
      {{9, 20, false}}, {{59, 30, true}},
  };
  struct Memory {
    const char* what;
    uint32_t bytes;
    size_t records;
  };
  const Memory memories[] = {
      {"the whole file in memory", 40u << 20, 2000},
      {"many runs, merged in passes of two", 1024, 600},
      {"a few runs merged at once", 64u << 10, 3000},
  };
  // The fixed seed gives the same files on each run, so a failure can be repeated. One generator
  // feeds all the cases, so adding or moving a case changes the data of those after it.
  std::mt19937 random(1996);
  for (const Memory& memory : memories) {
    for (size_t k = 0; k < std::size(controls); ++k) {
      SCOPED_TRACE(std::string(memory.what) + ", " + controls[k]);
      sim::SimPc pc;
      pc.config.sort_memory = memory.bytes;
      // TAIL has no line end, so it must come out last and stay out of the count.
      const std::string file = random_records(random, memory.records) + "TAIL";
      pc.files.write(FILE_NAME, file);
      const SortResult result = sort_in(pc, controls[k]);
      EXPECT_EQ(result.code, SORT_OK);
      EXPECT_EQ(result.count, memory.records);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files in full on a failure.
      EXPECT_TRUE(pc.files.read(FILE_NAME) == sorted_reference(file, keys[k]));
      EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
    }
  }
}

TEST(RecordSort, RecordsAndTailsLargerThanTheSortMemory) {
  struct Case {
    const char* what;
    uint32_t memory;
    std::string tail;
  };
  const Case cases[] = {
      {"a short tail", 1024, "ADA"},
      {"a tail larger than the memory", 1024, std::string(5000, 'T') + "\r"},
      {"a tail larger than is kept in memory", 256u << 10, std::string(100000, 'T')},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.config.sort_memory = c.memory;
    // The CR LF planted below splits this into two records. With 1024 bytes of memory, the first
    // is M, 1023 x's and CR LF, 1026 bytes in all. The second is 2046 x's, a CR and the CR LF
    // added to the file, 2049 bytes. Both are larger than the memory.
    std::string huge = "M" + std::string(c.memory * 3, 'x');
    huge[c.memory] = '\r';  // a CR at a piece's end, its LF in the next
    huge[c.memory + 1] = '\n';
    // This CR is data: the CR LF appended below follows it, so the record ends in CR CR LF and
    // only the last two bytes are its line end.
    huge.back() = '\r';  // a record whose CR LF falls across two reads
    const std::string file = random_records(random, 4000) + huge + "\r\n" +
                             random_records(random, 10) + "B" + std::string(c.memory, 'y') +
                             "\r\n" + c.tail;
    pc.files.write(FILE_NAME, file);
    // Two key positions over letters A to D leave many records equal, so their order shows whether
    // the sort stays stable around the huge records.
    const SortResult result = sort_in(pc, "S(1,2,C,A)");
    EXPECT_EQ(result.code, SORT_OK);
    EXPECT_TRUE(pc.files.read(FILE_NAME) == sorted_reference(file, {{0, 2, false}}));
    EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
  }
}

// A list in order is left as it is (the same file, never written), whatever its size and however
// long its records and tail; one record out of place at its very end has it sorted.
TEST(RecordSort, AListInOrderIsNeverWrittenWhateverItsSize) {
  struct Case {
    const char* what;
    uint32_t memory;
    std::string tail;
    bool huge_record = false;
    bool last_out_of_place = false;
  };
  const Case cases[] = {
      {"in memory", 1u << 20, ""},
      {"larger than the memory", 1024, ""},
      {"larger than the memory, with a short tail", 1024, "ADA"},
      {"with a tail larger than the memory", 1024, std::string(5000, 'T') + "\r"},
      {"with a record larger than the memory", 1024, "", true},
      {"the last record out of place", 1024, "", false, true},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.config.sort_memory = c.memory;
    std::string records = random_records(random, 2000);
    if (c.huge_record) records += "C" + std::string(c.memory * 3, 'x') + "\r\n";
    const std::string sorted = sorted_reference(records, {{0, 2, false}});
    const std::string file = sorted + (c.last_out_of_place ? "A\r\n" : "") + c.tail;
    pc.files.write(FILE_NAME, file);
    struct stat before {};
    ASSERT_EQ(::stat(pc.files.path(FILE_NAME).c_str(), &before), 0);
    const SortResult result = sort_in(pc, "S(1,2,C,A)");
    EXPECT_EQ(result.code, SORT_OK);
    EXPECT_EQ(result.count, 2000u + (c.huge_record ? 1 : 0) + (c.last_out_of_place ? 1 : 0));
    EXPECT_TRUE(pc.files.read(FILE_NAME) == sorted_reference(file, {{0, 2, false}}));
    struct stat after {};
    ASSERT_EQ(::stat(pc.files.path(FILE_NAME).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, !c.last_out_of_place) << "the same file, unwritten";
    EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
  }
}

TEST(RecordSort, RefusesAControlStringItCannotRead) {
  // Beyond the unclosed and the empty list, the strings cover text after the closing parenthesis,
  // position 0, length 0, an unknown type or order letter, a trailing comma, a lower-case s, a
  // blank inside, a missing number and one too large for 32 bits.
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
      "S(1,5000,C,A)",  // keys wider than the kit compares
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
    // A refusal must come before anything is written: the records are out of order, so a sort that
    // went ahead would show here.
    EXPECT_EQ(pc.files.read(FILE_NAME), original);
  }
}

TEST(RecordSort, AMissingFileIsAnError) {
  sim::SimPc pc;
  EXPECT_NE(sort_in(pc, BY_NAME).code, SORT_OK);
  // The failed sort must not create the list or leave a scratch file behind.
  EXPECT_TRUE(pc.files.names().empty());
}

TEST(RecordSort, WhatIsNoRegularFileIsNeverSortedOrReplaced) {
  for (const sim::NotAFile kind : sim::NOT_FILES) {
    SCOPED_TRACE(sim::describe(kind));
    sim::SimPc pc;
    pc.files.make(kind, FILE_NAME, record("SMITH") + record("ADAMS"));
    // Taken before the sort and compared after it, so that a regular file put in its place is
    // noticed even if the name is unchanged.
    const auto type = pc.files.type(FILE_NAME);
    EXPECT_NE(sort_in(pc, BY_NAME).code, SORT_OK);
    EXPECT_EQ(pc.files.type(FILE_NAME), type);
    EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
  }
}

// Follows links, so for a linked list it gives the target's mode. The mask drops the file type and
// keeps the permission, set-id and sticky bits. If stat fails the zeroed struct gives 0, which
// matches none of the modes the tests expect.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(RecordSort, APlantedLinkIsNeverWrittenThroughAndTheModeIsKept) {
  sim::SimPc pc;
  pc.files.write("victim.txt", "someone else's file");
  // The names a temporary file once had, planted: a link, a folder, a file nobody may write.
  std::filesystem::create_symlink("victim.txt", pc.files.path("PHONE.DAT.$$$"));
  std::filesystem::create_directory(pc.files.path(".PHONE.DAT.$$$"));
  pc.files.write("PHONE.DAT.tmp", "stale");
  // With no permission bits set, an ordinary process can neither read nor write this file, so a
  // sort that insisted on the name would fail.
  chmod(pc.files.path("PHONE.DAT.tmp").c_str(), 0);
  pc.files.write(FILE_NAME, record("SMITH") + record("ADAMS"));
  chmod(pc.files.path(FILE_NAME).c_str(), 0640);
  // Only a privileged process may give a file away, and so keep another's owner.
  const bool given_away = chown(pc.files.path(FILE_NAME).c_str(), 65534, 65534) == 0;
  // Includes the planted names, so the comparison at the end catches one that was removed as well
  // as a scratch file left over.
  const auto before = pc.files.names();
  EXPECT_EQ(sort_in(pc, BY_NAME).code, SORT_OK);
  EXPECT_EQ(pc.files.read(FILE_NAME), record("ADAMS") + record("SMITH"));
  EXPECT_EQ(pc.files.type(FILE_NAME), std::filesystem::file_type::regular);
  EXPECT_EQ(mode_of(pc.files.path(FILE_NAME)), 0640u);
  if (given_away) {
    struct stat info {};
    stat(pc.files.path(FILE_NAME).c_str(), &info);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(pc.files.read("victim.txt"), "someone else's file");
  EXPECT_EQ(pc.files.names(), before);
}

TEST(RecordSort, ALinkedListStaysALinkAndItsTargetIsSortedInItsOwnFolder) {
  sim::SimPc pc;
  std::filesystem::create_directory(pc.files.path("lists"));
  pc.files.write("lists/phone.txt", record("SMITH") + record("ADAMS"));
  chmod(pc.files.path("lists/phone.txt").c_str(), 0604);
  // A relative target is resolved from the folder that holds the link, not from the current one.
  std::filesystem::create_symlink("lists/phone.txt", pc.files.path(FILE_NAME));
  pc.config.sort_memory = 1024;  // runs in scratch files: beside the target too
  EXPECT_EQ(sort_in(pc, BY_NAME).code, SORT_OK);
  // Renaming the sorted file over the link's own name would leave a regular file here and the
  // target unsorted.
  EXPECT_EQ(pc.files.type(FILE_NAME), std::filesystem::file_type::symlink);
  EXPECT_EQ(pc.files.read(FILE_NAME), record("ADAMS") + record("SMITH"));
  EXPECT_EQ(mode_of(pc.files.path("lists/phone.txt")), 0604u);
  // Only the top folder is listed here, so the target's folder is read separately below to find
  // leftovers there.
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{FILE_NAME, "lists"}));
  std::vector<std::string> in_lists;
  for (const auto& entry : std::filesystem::directory_iterator(pc.files.path("lists"))) {
    in_lists.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(in_lists, std::vector<std::string>{"phone.txt"});
}

TEST(RecordSort, AFailureAtAnyStepLeavesTheOriginalOrTheSortedListWholeAndNothingElse) {
  std::mt19937 random(3);
  const std::string original = random_records(random, 20) + "TAIL";
  const std::string sorted = sorted_reference(original, {{0, 15, false}});
  // Twenty records take at most 20 * 424 = 8480 bytes, so the first size holds the whole file,
  // while three of the longest records already exceed the second.
  for (const uint32_t memory : {40u << 20, 1024u}) {
    SCOPED_TRACE(memory);
    sim::SimPc pc;
    pc.config.sort_memory = memory;
    sim::step_file_faults([&](const sim::FaultStep& step) {
      // Written again for each step, because the step before may have left the list sorted or
      // removed it.
      pc.files.write(FILE_NAME, original);
      SortResult result;
      bool fired = false;
      pc.run([&] {
        // Armed inside the program, directly before the sort, and taken directly after it, so that
        // the step counts the sort's file operations and not the test's own.
        sim::arm_file_fault(step);
        record_sort(FILE_NAME, FILE_NAME, BY_NAME, &result.count, &result.code);
        fired = sim::take_file_fault();
        return 0;
      });
      const std::string now = pc.files.read(FILE_NAME);
      // Both are allowed even when an error is reported, since a step may fail after the sorted
      // list is in place. The reverse is strict: SORT_OK must mean sorted.
      EXPECT_TRUE(now == original || now == sorted);
      if (!fired) {
        EXPECT_EQ(result.code, SORT_OK);
      }
      if (result.code == SORT_OK) {
        EXPECT_TRUE(now == sorted);
      }
      if (!step.persistent) {
        // After a passing fault the clean-up can still do its work, so nothing but the list may
        // remain.
        EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
      } else {
        // A removal that failed too may leave a temporary file: it never disturbs the next run.
        EXPECT_EQ(sort_in(pc, BY_NAME).code, SORT_OK);
        EXPECT_TRUE(pc.files.read(FILE_NAME) == sorted);
        // Empties the folder, so that a leftover of this step is not blamed on a later one.
        for (const std::string& name : pc.files.names()) pc.files.remove(name);
      }
      // Tells the stepper whether this step was reached. A step that did not fire lies beyond the
      // sort's last file operation of that kind.
      return fired;
    });
  }
}

TEST(RecordSort, AFailedAllocationIsAnErrorAndChangesNothing) {
  sim::SimPc pc;
  const std::string original = record("SMITH") + record("ADAMS");
  pc.files.write(FILE_NAME, original);
  SortResult result;
  pc.run([&] {
    // Armed after the machine has started, so the failure meets the sort and not the set-up.
    pc::machine().faults().arm(pc::Fault::ALLOC, 1, true);
    record_sort(FILE_NAME, FILE_NAME, BY_NAME, &result.count, &result.code);
    return 0;
  });
  // The one failure here whose exact code is checked; the other tests accept any code but SORT_OK.
  EXPECT_EQ(result.code, SORT_NO_MEMORY);
  EXPECT_EQ(pc.files.read(FILE_NAME), original);
}

// The system's own stable sort of the file's lines by their first 15 bytes (the records here
// have at least 15 bytes of data and no CR or LF within them, so that it sorts as the kit does).
std::string system_sort(const std::filesystem::path& file) {
  const std::string command =
      "LC_ALL=C sort -s -t \"$(printf '\\001')\" -k1.1,1.15 '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "no sort";
  std::string sorted;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    sorted.append(buffer, got);
  return pclose(pipe) == 0 ? sorted : "sort failed";
}

// Any record sizes at any memory size, down to the least: records larger than the memory among
// ordinary ones (the records after one of them once reached the end unsorted), many equal keys.
TEST(RecordSort, IsTheSystemsStableSortForAnyRecordSizesAndMemory) {
  std::mt19937 random(22);
  const char* const names[] = {"ADAM", "BOB", "MIKE", "ZED", "ZED X"};
  const auto record = [&](size_t extra) {
    std::string data = names[random() % 5];
    data.resize(15, ' ');
    for (size_t i = 0; i < extra; ++i)
      data += static_cast<char>('a' + random() % 27 - (i % 7 == 0));
    return data + "\r\n";
  };
  for (const uint32_t memory : {1024u, 4096u, 65536u, 1u << 20}) {
    SCOPED_TRACE(memory);
    // The case first seen: four records, the second larger than the memory.
    const std::string seen = "ZED" + std::string(12, ' ') + "\r\nMIKE" +
                             std::string(memory * 3, 'x') + "\r\nBOB" + std::string(12, ' ') +
                             "\r\nADAM" + std::string(11, ' ') + "\r\n";
    std::string mixed;
    for (int i = 0; i < 300; ++i)
      mixed += record(i % 60 == 7 ? memory + random() % (memory * 2) : random() % 60);
    for (const std::string& file : {seen, mixed}) {
      sim::SimPc pc;
      pc.config.sort_memory = memory;
      pc.files.write("reference.txt", file);
      const std::string expected = system_sort(pc.files.path("reference.txt"));
      pc.files.remove("reference.txt");
      pc.files.write(FILE_NAME, file);
      const SortResult result = sort_in(pc, "S(1,15,C,A)");
      EXPECT_EQ(result.code, SORT_OK);
      EXPECT_EQ(result.count, static_cast<uint32_t>(std::count(file.begin(), file.end(), '\n')));
      EXPECT_TRUE(pc.files.read(FILE_NAME) == expected) << "not the system's order";
      EXPECT_EQ(pc.files.names(), std::vector<std::string>{FILE_NAME});
    }
  }
}

}  // namespace
