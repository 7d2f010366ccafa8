// The sort kit's parts: the keys of a control string, the writer and reader of its run files,
// and the merge of sorted runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DosFile;

namespace sort_kit {

inline constexpr size_t MAX_KEY_WIDTH = 4096;  // the bytes of all keys together
inline constexpr size_t WORD_BYTES = 16;       // key bytes compared as two machine words

struct SortKey {
  uint32_t start;  // 0-based position in the record
  uint32_t length;
  bool descending;
};

// How records compare: each key's positions of the record's data (the record without its CR LF),
// blank where the data is shorter and inverted where descending, laid side by side and compared
// as unsigned bytes.
class KeyOrder {
 public:
  // "S(pos,len,C,A[,pos,len,C,D...])"; false when the control string cannot be read.
  bool parse(const char* control);
  size_t width() const { return width_; }
  // The first `count` key bytes of a record's data.
  void extract(const uint8_t* data, size_t length, uint8_t* key, size_t count) const;
  // For a record read in pieces: its bytes from position `from` into their places in `key`, and
  // at its end the positions past its data made blank and the descending keys inverted.
  void take(uint64_t from, const uint8_t* bytes, size_t count, uint8_t* key) const;
  void finish(uint64_t data_length, uint8_t* key) const;

 private:
  std::vector<SortKey> keys_;
  size_t width_ = 0;
};

// The first WORD_BYTES key bytes as two big-endian words (zero-padded), so that most comparisons
// take one or two word compares.
struct KeyWords {
  uint64_t high = 0;
  uint64_t low = 0;
};
KeyWords key_words(const uint8_t* key, size_t width);
// The first `width` (at most WORD_BYTES) key bytes back from their words.
void word_bytes(const KeyWords& words, uint8_t* key, size_t width);
// -1, 0 or 1 as the keys compare, `a_words` and `b_words` being theirs.
int compare_keys(const KeyWords& a_words, const uint8_t* a, const KeyWords& b_words,
                 const uint8_t* b, size_t width);

// Output to a file in pieces of a buffer the kit owns.
class SortWriter {
 public:
  SortWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void attach(DosFile* file);
  void put(const void* bytes, size_t count);
  bool flush();  // false when any write since attach failed
  uint64_t written() const { return written_; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  DosFile* file_ = nullptr;
  uint64_t written_ = 0;
  bool failed_ = false;
};

// A run file holds records, each as its key bytes, its length (4 bytes, little-endian; all ones
// when 8 more hold it) and the record's bytes.
inline constexpr uint32_t LONG_LENGTH = 0xFFFFFFFF;
inline constexpr size_t LONG_HEAD_EXTRA = 4 + 8;  // a head's bytes after the key, long form
void put_run_record(SortWriter& out, const uint8_t* key, size_t width, const uint8_t* record,
                    uint64_t length);
void put_run_head(SortWriter& out, const uint8_t* key, size_t width, uint64_t length);

// Reads a run file's records one by one.
class RunReader {
 public:
  // `length`: the bytes the run holds from the file's current position.
  RunReader(DosFile* file, uint64_t length, uint8_t* buffer, size_t capacity, size_t width);
  bool next();  // loads the next record's head; false at the run's end or on a failure
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  // The current record to `out`, with its head when the output is a run itself.
  bool copy(SortWriter& out, bool with_head);
  const uint8_t* key() const { return key_.data(); }
  const KeyWords& words() const { return words_; }

 private:
  bool refill();
  bool read_bytes(void* to, size_t count);

  DosFile* file_;
  uint64_t left_;  // bytes of the file not yet read
  uint8_t* buffer_;
  size_t capacity_;
  size_t position_ = 0;
  size_t end_ = 0;
  size_t width_;
  std::vector<uint8_t> key_;
  KeyWords words_;
  uint64_t length_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Merges runs given in the order of the input into `out`: the smallest key first, and of equal
// keys the one from the earlier run, so that the whole stays a stable sort. False on a failure.
bool merge_runs(std::vector<RunReader>& runs, size_t width, SortWriter& out, bool with_heads);

}  // namespace sort_kit
