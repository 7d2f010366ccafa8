// The whole program on the simulated PC under random keys weighted to what users press, over many
// starting lists. After every key: no record has changed but the one under the cursor (Ctrl-D
// takes out what it was asked to, and records added past the end are blank). After every run:
// exit code 0, the records whole and sorted by name with what followed them still last, no more
// records than the limit allows, and nothing lost that was not deleted: the saved list is what
// the disk and the window held just before Esc. SOAK_KEYS sets how many keys (20,000 by default;
// make soak runs a million), SOAK_SEED the first seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr size_t RECORD = 69;  // the phone list's record, CR LF included
constexpr size_t DATA = RECORD - 2;
constexpr size_t NAME = 15;
constexpr size_t LIMIT = 2;  // the phone list's record limit

uint64_t setting(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

class Session {
 public:
  explicit Session(uint64_t seed) : random_(seed) {}

  // A starting list: missing, empty, 1 to 5 records, or more than the window shows (Ctrl-End
  // reaches them past the limit, and Up scrolls back), with lower-case letters, names that
  // repeat, blank records and records that begin with the DOS end-of-file byte 1Ah among them,
  // and after the last one, at times, what another program left: 1Ah, a line feed, a name
  // without its record, part of a record.
  void write_list(sim::SimPc& pc) {
    const int kind = pick(8);
    if (kind == 0) return;  // no PHONE.DAT
    std::string list;
    const int records = kind == 1 ? 0 : kind == 7 ? 10 + pick(16) : 1 + pick(5);
    for (int i = 0; i < records; ++i) {
      const int roll = pick(12);
      if (roll < 2) {
        list += std::string(DATA, ' ') + "\r\n";
        continue;
      }
      static const char* const NAMES[] = {"AMY", "ZED", "bob", "AMY", "Carl", "\x8Esa", "ZED"};
      std::string record = sim::phone_record(NAMES[pick(7)], std::to_string(100 + pick(900)),
                                             std::to_string(pick(3)), std::to_string(pick(100)));
      if (roll == 2) record[0] = '\x1A';
      list += record;
    }
    if (records > 0 && pick(3) == 0) {
      static const char* const TAILS[] = {"\x1A", "\n", "ADA", "ADA            555 7"};
      list += TAILS[pick(4)];
    }
    pc.files.write("PHONE.DAT", list);
  }

  // One key, or a short run of keys that belong together (a prompt and its answer); the number
  // of keys typed, and for Ctrl-D the count (0 for none).
  struct Typed {
    int keys = 1;
    int deletes = -1;
  };
  Typed type_some(sim::SimPc& pc) {
    const int roll = pick(100);
    if (roll < 40) {
      pc.type(sim::ch(typed_character()));
      return {};
    }
    if (roll < 46) return type_one(pc, {sim::BACKSPACE, sim::DELETE, sim::INSERT});
    if (roll < 64) {
      return type_one(
          pc, {sim::TAB, sim::SHIFT_TAB, sim::LEFT, sim::RIGHT, sim::ENTER, sim::HOME, sim::END});
    }
    if (roll < 86) {
      return type_one(
          pc, {sim::UP, sim::UP, sim::UP, sim::DOWN, sim::DOWN, sim::DOWN, sim::PGUP, sim::PGUP,
               sim::PGDN, sim::PGDN, sim::CTRL_HOME, sim::CTRL_END, sim::CTRL_END});
    }
    if (roll < 89) {  // F9, answered as offered or with digits typed (a blank number asks nothing)
      pc.type(sim::F9);
      const bool digits = pick(2);
      if (digits) pc.type(sim::ch(static_cast<char>('0' + pick(10))), sim::ch('#'));
      pc.type(sim::ENTER);
      return {digits ? 4 : 2};
    }
    if (roll < 92) {  // Ctrl-D with a count, often none or 0
      pc.type(sim::CTRL_D);
      const int count = pick(5);
      if (count > 0) pc.type(sim::ch(static_cast<char>('0' + count - 1)));
      pc.type(sim::ENTER);
      return {count > 0 ? 3 : 2, count > 0 ? count - 1 : 0};
    }
    if (roll < 95) return type_one(pc, {sim::F2});
    if (roll < 98) {  // the help, closed by any key
      pc.type(sim::F1, sim::ch(typed_character()));
      return {2};
    }
    return type_one(pc, {sim::CTRL_TAB, sim::F3, sim::Key{{0x85, 0, 0}}, sim::Key{{0x8D, 0, 0}}});
  }

  int pick(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }

 private:
  // Letters and digits mostly, then the rest of code page 437's printable characters.
  char typed_character() {
    const int roll = pick(10);
    if (roll < 5) return static_cast<char>((pick(2) ? 'a' : 'A') + pick(26));
    if (roll < 8) return static_cast<char>('0' + pick(10));
    if (roll < 9) return " ,#*"[pick(4)];
    return static_cast<char>(0x80 + pick(0x7F));
  }
  Typed type_one(sim::SimPc& pc, std::initializer_list<sim::Key> keys) {
    pc.type(keys.begin()[pick(static_cast<int>(keys.size()))]);
    return {};
  }

  std::mt19937_64 random_;
};

std::vector<std::string> records_of(const std::string& file) {
  std::vector<std::string> records;
  for (size_t at = 0; at + RECORD <= file.size(); at += RECORD) {
    records.push_back(file.substr(at, RECORD));
  }
  return records;
}

bool blank(const std::string& record) {
  return record.compare(0, DATA, std::string(DATA, ' ')) == 0 ||
         static_cast<uint8_t>(record[0]) == 0 || static_cast<uint8_t>(record[0]) == 26;
}

// What follows the last whole record.
std::string tail_of(const std::string& file) {
  return file.substr(file.size() - file.size() % RECORD);
}

// The list as the user sees it: the disk's records with the window's rows in place of theirs.
struct Snapshot {
  std::vector<std::string> records;
  std::string tail;
  uint32_t cursor = 0;  // the record under the cursor
};

Snapshot snapshot(const sim::SimPc& pc) {
  const auto& e = editor_state;
  const std::string file = pc.files.read("PHONE.DAT");
  Snapshot now{records_of(file), tail_of(file), e.cur_record};
  for (uint32_t i = 0; i < e.window_rows; ++i) {
    const uint64_t record = uint64_t{e.window_first_record} + i;
    const char* row = e.sa[i];
    if (record > now.records.size() || row[0] == '\0' || static_cast<uint8_t>(row[0]) == 26) {
      continue;
    }
    now.records[record - 1] = std::string(row, DATA) + "\r\n";
  }
  return now;
}

// From one key to the next, only the record under the cursor may change; Ctrl-D takes out the
// records it was asked to (leaving one blank record when none is left), and a move down past the
// end adds blank records, in front of what followed the last record, which stays as it was.
void expect_only_the_cursors_record_changed(const Snapshot& before, const Snapshot& after,
                                            int deletes) {
  std::vector<std::string> expected = before.records;
  uint32_t edited = before.cursor;
  if (deletes > 0 && before.cursor >= 1 && before.cursor <= expected.size()) {
    const auto from = expected.begin() + (before.cursor - 1);
    const auto count = std::min<size_t>(static_cast<size_t>(deletes), expected.end() - from);
    expected.erase(from, from + static_cast<std::ptrdiff_t>(count));
    if (expected.empty()) expected.push_back(std::string(DATA, ' ') + "\r\n");
    edited = 0;  // what the cursor's row held went with the records
  }
  ASSERT_GE(after.records.size(), expected.size()) << "records went missing";
  EXPECT_EQ(after.tail, before.tail) << "what followed the last record changed";
  for (size_t r = 0; r < after.records.size(); ++r) {
    if (r >= expected.size()) {
      EXPECT_TRUE(blank(after.records[r])) << "record " << r + 1 << " was added with text";
    } else if (r + 1 != edited) {
      EXPECT_EQ(after.records[r], expected[r]) << "record " << r + 1 << " changed";
    }
  }
}

// What the save and the sort must make of the list: the current field left (upper case, as Esc
// leaves it), a blank last record dropped when nothing follows it or when it was added in front
// of what follows, then a stable sort on the name, with what followed the last record still last.
std::string expected_after_esc(const sim::SimPc& pc) {
  const auto& e = editor_state;
  const Snapshot now = snapshot(pc);
  std::vector<std::string> records = now.records;
  const char* row = e.sa[e.cur_record - e.window_first_record];
  const bool written = row[0] != '\0' && static_cast<uint8_t>(row[0]) != 26;  // else no record
  if (written && e.cur_record >= 1 && e.cur_record <= records.size()) {
    std::string& text = records[e.cur_record - 1];
    size_t from = 0;
    for (uint16_t f = 0; f < e.cur_field; ++f) from += static_cast<size_t>(e.field_width[f]);
    for (size_t c = from; c < from + static_cast<size_t>(e.field_width[e.cur_field]); ++c) {
      if (text[c] >= 'a' && text[c] <= 'z') text[c] = static_cast<char>(text[c] - 'a' + 'A');
    }
  }
  const bool added_before_tail = e.appended_before_tail == records.size();
  if (!records.empty() && (now.tail.empty() || added_before_tail) && blank(records.back())) {
    records.pop_back();
  }
  std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.compare(0, NAME, b, 0, NAME) < 0;
  });
  std::string file;
  for (const std::string& record : records) file += record;
  return file + now.tail;
}

TEST(Soak, RandomKeysLoseNothing) {
  const uint64_t keys = setting("SOAK_KEYS", 20000);
  const uint64_t first_seed = setting("SOAK_SEED", 1);
  uint64_t typed = 0;
  uint64_t runs = 0;
  for (uint64_t seed = first_seed; typed < keys; ++seed, ++runs) {
    SCOPED_TRACE("SOAK_SEED=" + std::to_string(seed));
    Session session(seed);
    sim::SimPc pc;
    session.write_list(pc);
    const std::string start_file = pc.files.read("PHONE.DAT");
    const size_t start_records = records_of(start_file).size();
    std::vector<std::string> start = records_of(start_file);
    if (start.empty()) start.push_back(std::string(DATA, ' ') + "\r\n");  // the editor makes one
    Snapshot last;
    pc.checkpoint([&] {
      last = snapshot(pc);
      EXPECT_EQ(last.records, start) << "the list did not load as it was";
      EXPECT_EQ(last.tail, tail_of(start_file));
    });
    const int length = 1 + session.pick(300);
    for (int k = 0; k < length;) {
      const Session::Typed batch = session.type_some(pc);
      k += batch.keys;
      pc.checkpoint([&pc, &last, batch] {
        const Snapshot now = snapshot(pc);
        expect_only_the_cursors_record_changed(last, now, batch.deletes);
        last = now;
      });
    }
    pc.type(sim::HOME);  // ends a field edit, and leaves the field
    std::string expected;
    pc.checkpoint([&] { expected = expected_after_esc(pc); });
    pc.type(sim::ESC);
    ASSERT_EQ(sim::run_pagedial(pc), 0);
    const std::string file = pc.files.read("PHONE.DAT");
    const std::vector<std::string> records = records_of(file);
    ASSERT_LE(records.size(), std::max(LIMIT, start_records));
    ASSERT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const std::string& a, const std::string& b) {
                                 return a.compare(0, NAME, b, 0, NAME) < 0;
                               }));
    ASSERT_EQ(file, expected) << "the saved list is not what the disk and the window held";
    typed += static_cast<uint64_t>(pc.keys_typed);
    if (HasFailure()) return;  // the first seed that fails says enough
  }
  std::printf("soak: %llu keys in %llu runs, seeds %llu to %llu, no finding\n",
              static_cast<unsigned long long>(typed), static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(first_seed),
              static_cast<unsigned long long>(first_seed + runs - 1));
}

}  // namespace
