// The whole program on the simulated PC under random keys weighted to what users press, over many
// starting lists. After every run: exit code 0, the list whole and sorted by name, no more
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

  // A starting list: missing, empty, or 1 to 5 records with lower-case letters, names that
  // repeat, and blank records among them.
  void write_list(sim::SimPc& pc) {
    const int kind = pick(8);
    if (kind == 0) return;  // no PHONE.DAT
    std::string list;
    const int records = kind == 1 ? 0 : 1 + pick(5);
    for (int i = 0; i < records; ++i) {
      if (pick(6) == 0) {
        list += std::string(DATA, ' ') + "\r\n";
        continue;
      }
      static const char* const NAMES[] = {"AMY", "ZED", "bob", "AMY", "Carl", "\x8Esa", "ZED"};
      list += sim::phone_record(NAMES[pick(7)], std::to_string(100 + pick(900)),
                                std::to_string(pick(3)), std::to_string(pick(100)));
    }
    pc.files.write("PHONE.DAT", list);
  }

  // One key, or a short run of keys that belong together (a prompt and its answer); the number
  // of keys typed.
  int type_some(sim::SimPc& pc) {
    const int roll = pick(100);
    if (roll < 40) {
      pc.type(sim::ch(typed_character()));
      return 1;
    }
    if (roll < 46) return type_one(pc, {sim::BACKSPACE, sim::DELETE, sim::INSERT});
    if (roll < 64) {
      return type_one(
          pc, {sim::TAB, sim::SHIFT_TAB, sim::LEFT, sim::RIGHT, sim::ENTER, sim::HOME, sim::END});
    }
    if (roll < 86) {
      return type_one(pc, {sim::UP, sim::DOWN, sim::DOWN, sim::PGUP, sim::PGDN, sim::PGDN,
                           sim::CTRL_HOME, sim::CTRL_END});
    }
    if (roll < 89) {  // F9, answered as offered or with digits typed (a blank number asks nothing)
      pc.type(sim::F9);
      const bool digits = pick(2);
      if (digits) pc.type(sim::ch(static_cast<char>('0' + pick(10))), sim::ch('#'));
      pc.type(sim::ENTER);
      return digits ? 4 : 2;
    }
    if (roll < 92) {  // Ctrl-D with a count, often none or 0
      pc.type(sim::CTRL_D);
      const int count = pick(5);
      if (count > 0) pc.type(sim::ch(static_cast<char>('0' + count - 1)));
      pc.type(sim::ENTER);
      return count > 0 ? 3 : 2;
    }
    if (roll < 95) return type_one(pc, {sim::F2});
    if (roll < 98) {  // the help, closed by any key
      pc.type(sim::F1, sim::ch(typed_character()));
      return 2;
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
  int type_one(sim::SimPc& pc, std::initializer_list<sim::Key> keys) {
    pc.type(keys.begin()[pick(static_cast<int>(keys.size()))]);
    return 1;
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

// What the save and the sort must make of the list: the disk's records with the window's rows in
// place of theirs, the current field left (upper case, as Esc leaves it), a blank last record
// dropped, then a stable sort on the name.
std::vector<std::string> expected_after_esc(const sim::SimPc& pc) {
  const auto& e = editor_state;
  std::vector<std::string> records = records_of(pc.files.read("PHONE.DAT"));
  for (uint32_t i = 0; i < e.window_rows; ++i) {
    const uint64_t record = uint64_t{e.window_first_record} + i;
    const char* row = e.sa[i];
    if (record > records.size() || row[0] == '\0' || static_cast<uint8_t>(row[0]) == 26) continue;
    std::string text(row, DATA);
    if (e.cur_record == record) {
      size_t from = 0;
      for (uint16_t f = 0; f < e.cur_field; ++f) from += static_cast<size_t>(e.field_width[f]);
      for (size_t c = from; c < from + static_cast<size_t>(e.field_width[e.cur_field]); ++c) {
        if (text[c] >= 'a' && text[c] <= 'z') text[c] = static_cast<char>(text[c] - 'a' + 'A');
      }
    }
    records[record - 1] = text + "\r\n";
  }
  if (!records.empty() && blank(records.back())) records.pop_back();
  std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.compare(0, NAME, b, 0, NAME) < 0;
  });
  return records;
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
    const size_t start_records = records_of(pc.files.read("PHONE.DAT")).size();
    const int length = 1 + session.pick(300);
    for (int k = 0; k < length;) k += session.type_some(pc);
    pc.type(sim::HOME);  // ends a field edit, and leaves the field
    std::vector<std::string> expected;
    pc.checkpoint([&] { expected = expected_after_esc(pc); });
    pc.type(sim::ESC);
    ASSERT_EQ(sim::run_pagedial(pc), 0);
    const std::string file = pc.files.read("PHONE.DAT");
    ASSERT_EQ(file.size() % RECORD, 0u) << "a record is not whole";
    const std::vector<std::string> records = records_of(file);
    ASSERT_LE(records.size(), std::max(LIMIT, start_records));
    ASSERT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const std::string& a, const std::string& b) {
                                 return a.compare(0, NAME, b, 0, NAME) < 0;
                               }));
    ASSERT_EQ(records, expected) << "the saved list is not what the disk and the window held";
    typed += static_cast<uint64_t>(pc.keys_typed);
  }
  std::printf("soak: %llu keys in %llu runs, seeds %llu to %llu, no finding\n",
              static_cast<unsigned long long>(typed), static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(first_seed),
              static_cast<unsigned long long>(first_seed + runs - 1));
}

}  // namespace
