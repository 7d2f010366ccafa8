// The sort kit's keys: the control string read, and the key bytes of a record.
#include <algorithm>
#include <cstring>

#include "platform/record_sort_internal.h"

namespace sort_kit {

namespace {

constexpr uint8_t BLANK = ' ';

// Descending keys are stored inverted, so that one ascending comparison orders every key.
void invert(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// With the first key byte made the most significant, comparing two words as integers gives the
// same order as comparing their bytes.
uint64_t load_big_endian(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
}

void store_big_endian(uint64_t word, uint8_t* bytes) {
  word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, sizeof word);
}

}  // namespace

// Clears the old keys first and may leave some new ones behind on failure, so the order is usable
// only after true. "S(3,2,C,D)" gives start 2, length 2, descending, and a width of 2.
bool KeyOrder::parse(const char* control) {
  keys_.clear();
  width_ = 0;
  if (!control) return false;
  const char* p = control;
  const auto number = [&p](uint32_t& value) {
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint64_t>(*p++ - '0');
      // Tested after each digit, so v cannot overflow however long the number is.
      if (v > 0xFFFFFFF) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
  };
  // Moves p on even when the character differs, possibly past the terminator, so a caller must
  // return at once on false.
  const auto expect = [&p](char c) { return *p++ == c; };
  if (!expect('S') || !expect('(')) return false;
  for (;;) {
    SortKey key{};
    uint32_t position = 0;
    if (!number(position) || position == 0 || !expect(',')) return false;
    if (!number(key.length) || key.length == 0 || !expect(',')) return false;
    if (!expect('C') || !expect(',')) return false;
    const char order = *p++;
    if (order != 'A' && order != 'D') return false;
    key.start = position - 1;
    key.descending = order == 'D';
    width_ += key.length;
    if (width_ > MAX_KEY_WIDTH) return false;
    keys_.push_back(key);
    if (*p == ')') break;
    if (!expect(',')) return false;
  }
  return *++p == '\0';
}

void KeyOrder::extract(const uint8_t* data, size_t length, uint8_t* key, size_t count) const {
  size_t done = 0;
  for (const SortKey& k : keys_) {
    if (done >= count) break;
    const size_t take = std::min<size_t>(k.length, count - done);
    // The start is tested first because length - k.start would wrap for a record that ends before
    // the key. For start 2, length 4 and data "ABCD", present is 2 and the key becomes "CD" and
    // two blanks.
    const size_t present = k.start < length ? std::min<size_t>(take, length - k.start) : 0;
    if (present > 0) std::memcpy(key + done, data + k.start, present);
    std::memset(key + done + present, BLANK, take - present);
    // Inverting after the padding turns the blanks over too, so short records also sort in
    // reverse.
    if (k.descending) invert(key + done, take);
    done += take;
  }
}

// Copies the overlap of this piece with each key. A key at start 10, length 5, and a piece from 12
// onwards give first 12 and last 15: three bytes, stored from the key's third place.
void KeyOrder::take(uint64_t from, const uint8_t* bytes, size_t count, uint8_t* key) const {
  size_t at = 0;
  for (const SortKey& k : keys_) {
    const uint64_t first = std::max<uint64_t>(from, k.start);
    const uint64_t last = std::min<uint64_t>(from + count, uint64_t{k.start} + k.length);
    if (first < last) {
      std::memcpy(key + at + (first - k.start), bytes + (first - from), last - first);
    }
    at += k.length;
  }
}

// Call once, after the last piece: a second call would invert descending keys back. Blanking from
// data_length on also overwrites any CR LF bytes that take() stored.
void KeyOrder::finish(uint64_t data_length, uint8_t* key) const {
  size_t at = 0;
  for (const SortKey& k : keys_) {
    const uint64_t end = uint64_t{k.start} + k.length;
    const uint64_t first = std::max<uint64_t>(data_length, k.start);
    if (first < end) std::memset(key + at + (first - k.start), BLANK, end - first);
    if (k.descending) invert(key + at, k.length);
    at += k.length;
  }
}

KeyWords key_words(const uint8_t* key, size_t width) {
  // Zero padding never decides a comparison, since keys of one order share the same width.
  uint8_t padded[WORD_BYTES] = {};
  std::memcpy(padded, key, std::min(width, WORD_BYTES));
  return {load_big_endian(padded), load_big_endian(padded + 8)};
}

void word_bytes(const KeyWords& words, uint8_t* key, size_t width) {
  uint8_t padded[WORD_BYTES];
  store_big_endian(words.high, padded);
  store_big_endian(words.low, padded + 8);
  std::memcpy(key, padded, std::min(width, WORD_BYTES));
}

int compare_keys(const KeyWords& a_words, const uint8_t* a, const KeyWords& b_words,
                 const uint8_t* b, size_t width) {
  if (a_words.high != b_words.high) return a_words.high < b_words.high ? -1 : 1;
  if (a_words.low != b_words.low) return a_words.low < b_words.low ? -1 : 1;
  if (width <= WORD_BYTES) return 0;
  // The words have already shown the first WORD_BYTES equal, so only the rest is compared.
  return std::memcmp(a + WORD_BYTES, b + WORD_BYTES, width - WORD_BYTES);
}

}  // namespace sort_kit
