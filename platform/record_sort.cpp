// The sort kit: an external merge sort in bounded memory. The input is read into a buffer of the
// machine's sort memory, the records found in it are sorted there and written as a run to a
// scratch file beside the output, and the runs are merged (in passes, when there are more than
// one pass can read at once) into a new file that then replaces the output whole.
#include "platform/record_sort.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/record_sort_internal.h"

namespace {

using sort_kit::KeyOrder;
using sort_kit::KeyWords;
using sort_kit::RunReader;
using sort_kit::SortWriter;
using sort_kit::WORD_BYTES;

constexpr size_t READ_CHUNK = 1 << 20;      // the input is read in pieces of at most this
constexpr size_t MIN_READ = 16;             // a buffer with less room than this is full
constexpr size_t KEPT_TAIL = 64 << 10;      // a longer tail waits for the end in a scratch file
constexpr size_t MERGE_BUFFER = 256 << 10;  // what each run read at once should have at least
constexpr size_t MAX_FAN_IN = 256;          // runs merged at once
constexpr size_t PREFETCH_AHEAD = 16;       // records asked for before they are copied
constexpr size_t MIN_MEMORY = 1024;
constexpr size_t MAX_MEMORY = 1u << 30;  // offsets in the buffer are 32-bit

// A record found in the buffer: its first key words, and where it lies.
struct Entry {
  uint64_t high;
  uint64_t low;
  uint32_t offset;
  uint32_t length;  // CR LF included
};

struct Run {
  DosFile* file;
  uint64_t length;
};

enum class Fill { FULL, END, OVERSIZED, FAILED };

class Sorter {
 public:
  Sorter(const KeyOrder& order, const char* input, const char* output)
      : order_(order),
        input_name_(input),
        output_name_(output),
        same_file_(std::strcmp(input, output) == 0) {}
  // A program ended part-way (Ctrl-Break) leaves its files and memory to DOS, which takes them
  // back; a file call here could take a second Ctrl-Break in the middle of the first.
  ~Sorter() {
    if (std::uncaught_exceptions() == 0) release();
  }
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  int16_t sort();
  uint64_t records() const { return records_; }

 private:
  int16_t set_up();
  enum class Order : uint8_t { IN_ORDER, TO_SORT, FAILED };
  Order in_order_already();
  Order back_to_start(uint64_t total);
  Fill fill();
  void add_record(size_t end);
  Entry* entries() { return reinterpret_cast<Entry*>(arena_ + arena_size_) - entry_count_; }
  void sort_entries();
  int16_t write_run();
  void carry_partial_record();
  int16_t spill_oversized();
  int16_t keep_tail();
  int16_t write_in_memory();
  int16_t merge_all();
  int16_t merge_group(const std::vector<Run>& group, SortWriter& out, bool with_heads);
  int16_t write_tail(SortWriter& out);
  int16_t put_in_place();
  DosFile* new_scratch();
  DosFile* output();
  void release();

  const KeyOrder& order_;
  const char* input_name_;
  const char* output_name_;
  const bool same_file_;
  bool fits_in_memory_ = false;  // the whole input is one buffer

  DosFile* input_ = nullptr;
  uint64_t input_left_ = 0;  // bytes of the input not yet read
  DosFile* output_ = nullptr;
  std::vector<DosFile*> scratch_;  // every scratch file still open

  uint8_t* arena_ = nullptr;  // input bytes from the start, entries from the end down
  size_t arena_size_ = 0;
  uint8_t* io_ = nullptr;  // the writer's buffer
  size_t io_size_ = 0;
  SortWriter writer_{nullptr, 0};

  size_t data_end_ = 0;      // input bytes in the arena
  size_t record_start_ = 0;  // where the first record not yet found begins
  size_t scanned_ = 0;       // bytes looked through for line ends
  size_t entry_count_ = 0;

  std::vector<Run> runs_;
  std::vector<uint8_t> tail_;  // what follows the last CR LF, when short
  Run tail_run_{nullptr, 0};   // or else: its bytes, at tail_offset_ in a scratch file
  uint64_t tail_offset_ = 0;
  uint64_t records_ = 0;
  std::vector<uint8_t> key_a_, key_b_;
};

DosFile* Sorter::new_scratch() {
  DosFile* file = file_create_scratch(output_name_);
  if (file) scratch_.push_back(file);
  return file;
}

void close_scratch(std::vector<DosFile*>& open, DosFile* file) {
  open.erase(std::find(open.begin(), open.end(), file));
  file_close(file);
}

DosFile* Sorter::output() {
  if (!output_) output_ = file_create_beside(output_name_);
  return output_;
}

void Sorter::release() {
  for (DosFile* file : scratch_) file_close(file);
  scratch_.clear();
  if (output_) file_discard(output_);
  output_ = nullptr;
  if (input_) file_close(input_);
  input_ = nullptr;
  mem_free(arena_);
  mem_free(io_);
  arena_ = io_ = nullptr;
}

int16_t Sorter::set_up() {
  input_ = file_open(input_name_, "rb");
  if (!input_) return SORT_NO_INPUT;
  const int64_t length = file_length(input_);
  if (length < 0) return SORT_READ_FAILED;
  input_left_ = static_cast<uint64_t>(length);
  const size_t memory =
      std::clamp<size_t>(pc::machine().config().sort_memory, MIN_MEMORY, MAX_MEMORY);
  io_size_ = std::clamp<size_t>(memory / 16, 256, 1 << 20);
  arena_size_ = (memory - io_size_) / 8 * 8;  // the entries at its end stay aligned
  // A list smaller than the budget takes only its bytes and an entry for every two of them (see
  // fill), not the whole budget, which a short list would spend most of its sort allocating.
  const uint64_t whole = input_left_ + (input_left_ / 2 + 2) * sizeof(Entry) + MIN_READ;
  if (whole < arena_size_) {
    fits_in_memory_ = true;
    arena_size_ = static_cast<size_t>(whole + 7) / 8 * 8;
    io_size_ = std::clamp<size_t>(static_cast<size_t>(input_left_), 256, io_size_);
  }
  io_ = static_cast<uint8_t*>(mem_alloc(io_size_));
  arena_ = static_cast<uint8_t*>(mem_alloc(arena_size_));
  if (!io_ || !arena_) return SORT_NO_MEMORY;
  writer_ = SortWriter(io_, io_size_);
  key_a_.resize(order_.width());
  key_b_.resize(order_.width());
  return SORT_OK;
}

// One pass through a file sorted onto itself that does not fit in memory, record by record (each
// key gathered as its bytes go by, however long the record), until two are out of order: true
// when none are, with records_ counted; else with the input back at its start, to be sorted.
Sorter::Order Sorter::in_order_already() {
  const size_t width = order_.width();
  std::vector<uint8_t> previous(width), current(width);
  bool first_record = true;
  uint64_t records = 0;
  uint64_t length = 0;           // bytes of the record being read, so far
  bool carriage_return = false;  // the byte before this piece was a CR
  const uint64_t total = input_left_;
  for (uint64_t left = total; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(arena_size_, left));
    if (file_read(arena_, piece, input_) != piece) break;
    left -= piece;
    size_t from = 0;  // where the current record's bytes in this piece begin
    for (size_t at = 0; at < piece;) {
      const void* found = std::memchr(arena_ + at, '\n', piece - at);
      if (!found) break;
      const size_t line_feed = static_cast<size_t>(static_cast<const uint8_t*>(found) - arena_);
      at = line_feed + 1;
      const bool ends =
          line_feed > from ? arena_[line_feed - 1] == '\r' : length > 0 && carriage_return;
      if (!ends) continue;
      order_.take(length, arena_ + from, at - from, current.data());
      length += at - from;
      order_.finish(length - 2, current.data());
      if (!first_record && std::memcmp(previous.data(), current.data(), width) > 0) {
        return back_to_start(total);
      }
      previous.swap(current);
      first_record = false;
      ++records;
      length = 0;
      from = at;
    }
    order_.take(length, arena_ + from, piece - from, current.data());
    length += piece - from;
    carriage_return = arena_[piece - 1] == '\r';
    if (left == 0) {
      records_ = records;
      return Order::IN_ORDER;
    }
  }
  return back_to_start(total);
}

Sorter::Order Sorter::back_to_start(uint64_t total) {
  input_left_ = total;
  return file_seek(input_, 0, SEEK_SET) == 0 ? Order::TO_SORT : Order::FAILED;
}

// The bytes that may be read into `room` bytes of the arena: every two bytes read may end a
// record and so take an entry, and the first byte may end the record before it.
size_t readable(size_t room) {
  const size_t usable = room > sizeof(Entry) ? room - sizeof(Entry) : 0;
  return usable / (1 + sizeof(Entry) / 2);
}

void Sorter::add_record(size_t end) {
  const size_t length = end - record_start_;
  uint8_t key[WORD_BYTES];
  const size_t count = std::min(order_.width(), WORD_BYTES);
  order_.extract(arena_ + record_start_, length - 2, key, count);
  const KeyWords words = sort_kit::key_words(key, count);
  ++entry_count_;
  new (entries()) Entry{words.high, words.low, static_cast<uint32_t>(record_start_),
                        static_cast<uint32_t>(length)};
  record_start_ = end;
}

// Reads input into the arena and finds the records in it (only CR LF ends one) until the input
// ends or the arena is full.
Fill Sorter::fill() {
  for (;;) {
    // What is in the arena and not yet looked at first: the records that followed a record too
    // large for the arena came in with its end, and may be all the input there is.
    while (scanned_ < data_end_) {
      const void* found = std::memchr(arena_ + scanned_, '\n', data_end_ - scanned_);
      if (!found) {
        scanned_ = data_end_;
        break;
      }
      const size_t line_feed = static_cast<size_t>(static_cast<const uint8_t*>(found) - arena_);
      if (line_feed > record_start_ && arena_[line_feed - 1] == '\r') add_record(line_feed + 1);
      scanned_ = line_feed + 1;
    }
    if (input_left_ == 0) return Fill::END;
    const size_t room = arena_size_ - data_end_ - entry_count_ * sizeof(Entry);
    size_t wanted = std::min(READ_CHUNK, readable(room));
    wanted = static_cast<size_t>(std::min<uint64_t>(wanted, input_left_));
    if (wanted < MIN_READ && wanted < input_left_) {
      return entry_count_ == 0 ? Fill::OVERSIZED : Fill::FULL;
    }
    if (file_read(arena_ + data_end_, wanted, input_) != wanted) return Fill::FAILED;
    input_left_ -= wanted;
    data_end_ += wanted;
  }
}

// Orders the arena's entries by key, and records with equal keys by where they lay.
void Sorter::sort_entries() {
  Entry* first = entries();
  const size_t width = order_.width();
  if (width <= WORD_BYTES) {
    std::sort(first, first + entry_count_, [](const Entry& a, const Entry& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return a.offset < b.offset;
    });
    return;
  }
  std::sort(first, first + entry_count_, [&](const Entry& a, const Entry& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    order_.extract(arena_ + a.offset, a.length - 2, key_a_.data(), width);
    order_.extract(arena_ + b.offset, b.length - 2, key_b_.data(), width);
    const int rest =
        std::memcmp(key_a_.data() + WORD_BYTES, key_b_.data() + WORD_BYTES, width - WORD_BYTES);
    return rest != 0 ? rest < 0 : a.offset < b.offset;
  });
}

// The partial record at the arena's end moves to its start, for the next run.
void Sorter::carry_partial_record() {
  const size_t partial = data_end_ - record_start_;
  std::memmove(arena_, arena_ + record_start_, partial);
  data_end_ = partial;
  scanned_ = partial;
  record_start_ = 0;
  entry_count_ = 0;
}

int16_t Sorter::write_run() {
  if (entry_count_ == 0) return SORT_OK;
  sort_entries();
  DosFile* file = new_scratch();
  if (!file) return SORT_WRITE_FAILED;
  writer_.attach(file);
  const Entry* first = entries();
  const size_t width = order_.width();
  for (size_t i = 0; i < entry_count_; ++i) {
    // In key order the records lie all over the arena: ask for the coming ones early.
    if (i + PREFETCH_AHEAD < entry_count_) {
      __builtin_prefetch(arena_ + first[i + PREFETCH_AHEAD].offset);
    }
    const uint8_t* record = arena_ + first[i].offset;
    if (width <= WORD_BYTES) {
      sort_kit::word_bytes({first[i].high, first[i].low}, key_a_.data(), width);
    } else {
      order_.extract(record, first[i].length - 2, key_a_.data(), width);
    }
    sort_kit::put_run_record(writer_, key_a_.data(), width, record, first[i].length);
  }
  if (!writer_.flush() || file_flush(file) != 0) return SORT_WRITE_FAILED;
  runs_.push_back({file, writer_.written()});
  records_ += entry_count_;
  return SORT_OK;
}

// A record that fills the whole arena and more goes to a run of its own as it is read, its key
// gathered on the way; if the input ends before its CR LF, it is the tail.
int16_t Sorter::spill_oversized() {
  DosFile* file = new_scratch();
  if (!file) return SORT_WRITE_FAILED;
  writer_.attach(file);
  const size_t width = order_.width();
  std::vector<uint8_t> key(width, ' ');
  const std::vector<uint8_t> placeholder(width + sort_kit::LONG_HEAD_EXTRA, 0);
  writer_.put(placeholder.data(), placeholder.size());
  uint64_t length = 0;
  const auto pass_on = [&](const uint8_t* bytes, size_t count) {
    order_.take(length, bytes, count, key.data());
    writer_.put(bytes, count);
    length += count;
  };
  bool carriage_return = arena_[data_end_ - 1] == '\r';
  pass_on(arena_, data_end_);
  data_end_ = scanned_ = record_start_ = 0;
  bool ended = false;
  while (!ended && input_left_ > 0) {
    // A piece whose records after this one's end still find room for their entries.
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(readable(arena_size_), input_left_));
    if (file_read(arena_, wanted, input_) != wanted) return SORT_READ_FAILED;
    input_left_ -= wanted;
    size_t end = 0;  // just past the record's CR LF, when it is in this piece
    if (carriage_return && arena_[0] == '\n') end = 1;
    for (size_t at = 1; end == 0 && at < wanted; ++at) {
      const void* found = std::memchr(arena_ + at, '\n', wanted - at);
      if (!found) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(found) - arena_);
      if (arena_[at - 1] == '\r') end = at + 1;
    }
    if (end == 0) {
      pass_on(arena_, wanted);
      carriage_return = arena_[wanted - 1] == '\r';
      continue;
    }
    pass_on(arena_, end);
    std::memmove(arena_, arena_ + end, wanted - end);
    data_end_ = wanted - end;
    ended = true;
  }
  if (!writer_.flush()) return SORT_WRITE_FAILED;
  if (!ended) {
    tail_run_ = {file, length};
    tail_offset_ = placeholder.size();
    return SORT_OK;
  }
  order_.finish(length - 2, key.data());
  if (file_seek(file, 0, SEEK_SET) != 0) return SORT_WRITE_FAILED;
  writer_.attach(file);
  writer_.put(key.data(), width);
  writer_.put(&sort_kit::LONG_LENGTH, sizeof sort_kit::LONG_LENGTH);
  writer_.put(&length, sizeof length);
  if (!writer_.flush() || file_flush(file) != 0) return SORT_WRITE_FAILED;
  runs_.push_back({file, placeholder.size() + length});
  ++records_;
  return SORT_OK;
}

// What follows the last CR LF stays last: short, it waits in memory; else in a scratch file.
int16_t Sorter::keep_tail() {
  const uint8_t* tail = arena_ + record_start_;
  const size_t length = data_end_ - record_start_;
  if (length <= KEPT_TAIL) {
    tail_.assign(tail, tail + length);
    return SORT_OK;
  }
  DosFile* file = new_scratch();
  if (!file) return SORT_WRITE_FAILED;
  writer_.attach(file);
  writer_.put(tail, length);
  if (!writer_.flush() || file_flush(file) != 0) return SORT_WRITE_FAILED;
  tail_run_ = {file, length};
  tail_offset_ = 0;
  return SORT_OK;
}

int16_t Sorter::put_in_place() {
  if (!writer_.flush()) return SORT_WRITE_FAILED;
  if (file_replace(output_, output_name_) != 0) return SORT_REPLACE_FAILED;
  DosFile* replaced = output_;
  output_ = nullptr;
  return file_close(replaced) == 0 ? SORT_OK : SORT_REPLACE_FAILED;
}

// The whole input was one buffer: its records go straight to the output, or, when a file sorted
// onto itself is in order already, nowhere.
int16_t Sorter::write_in_memory() {
  sort_entries();
  records_ = entry_count_;
  const Entry* first = entries();
  bool in_order = true;
  for (size_t i = 1; i < entry_count_ && in_order; ++i) {
    in_order = first[i - 1].offset < first[i].offset;
  }
  if (same_file_ && in_order) return SORT_OK;
  if (!output()) return SORT_WRITE_FAILED;
  writer_.attach(output_);
  for (size_t i = 0; i < entry_count_; ++i) {
    if (i + PREFETCH_AHEAD < entry_count_) {
      __builtin_prefetch(arena_ + first[i + PREFETCH_AHEAD].offset);
    }
    writer_.put(arena_ + first[i].offset, first[i].length);
  }
  writer_.put(arena_ + record_start_, data_end_ - record_start_);
  return put_in_place();
}

int16_t Sorter::merge_group(const std::vector<Run>& group, SortWriter& out, bool with_heads) {
  const size_t share = arena_size_ / group.size();
  std::vector<RunReader> readers;
  readers.reserve(group.size());
  for (size_t i = 0; i < group.size(); ++i) {
    file_rewind(group[i].file);
    readers.emplace_back(group[i].file, group[i].length, arena_ + i * share, share, order_.width());
  }
  if (!sort_kit::merge_runs(readers, order_.width(), out, with_heads)) {
    for (const RunReader& reader : readers) {
      if (reader.failed()) return SORT_READ_FAILED;
    }
    return SORT_WRITE_FAILED;
  }
  for (const Run& run : group) close_scratch(scratch_, run.file);
  return SORT_OK;
}

int16_t Sorter::write_tail(SortWriter& out) {
  out.put(tail_.data(), tail_.size());
  if (!tail_run_.file) return SORT_OK;
  if (file_seek(tail_run_.file, static_cast<int64_t>(tail_offset_), SEEK_SET) != 0) {
    return SORT_READ_FAILED;
  }
  for (uint64_t left = tail_run_.length; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, arena_size_));
    if (file_read(arena_, piece, tail_run_.file) != piece) return SORT_READ_FAILED;
    out.put(arena_, piece);
    left -= piece;
  }
  return SORT_OK;
}

// Merges runs in passes of at most the fan-in, each pass keeping the runs in input order, then
// the last runs into the output, and the tail after them.
int16_t Sorter::merge_all() {
  const size_t fan_in = std::clamp<size_t>(arena_size_ / MERGE_BUFFER, 2, MAX_FAN_IN);
  while (runs_.size() > fan_in) {
    std::vector<Run> merged;
    for (size_t first = 0; first < runs_.size(); first += fan_in) {
      const std::vector<Run> group(
          runs_.begin() + static_cast<ptrdiff_t>(first),
          runs_.begin() + static_cast<ptrdiff_t>(std::min(first + fan_in, runs_.size())));
      if (group.size() == 1) {
        merged.push_back(group[0]);
        continue;
      }
      DosFile* file = new_scratch();
      if (!file) return SORT_WRITE_FAILED;
      writer_.attach(file);
      const int16_t result = merge_group(group, writer_, true);
      if (result != SORT_OK) return result;
      if (!writer_.flush() || file_flush(file) != 0) return SORT_WRITE_FAILED;
      merged.push_back({file, writer_.written()});
    }
    runs_ = std::move(merged);
  }
  if (!output()) return SORT_WRITE_FAILED;
  writer_.attach(output_);
  const int16_t result = merge_group(runs_, writer_, false);
  if (result != SORT_OK) return result;
  runs_.clear();
  const int16_t tail = write_tail(writer_);
  return tail != SORT_OK ? tail : put_in_place();
}

int16_t Sorter::sort() {
  int16_t result = set_up();
  if (result != SORT_OK) return result;
  // A list in order is never written, whatever its size (in memory, write_in_memory sees it).
  if (same_file_ && !fits_in_memory_) {
    const Order order = in_order_already();
    if (order == Order::IN_ORDER) return SORT_OK;
    if (order == Order::FAILED) return SORT_READ_FAILED;
  }
  for (;;) {
    const Fill filled = fill();
    if (filled == Fill::FAILED) return SORT_READ_FAILED;
    if (filled == Fill::OVERSIZED) {
      result = spill_oversized();
      if (result != SORT_OK) return result;
      continue;
    }
    if (filled == Fill::END && runs_.empty() && !tail_run_.file) return write_in_memory();
    result = write_run();
    if (result != SORT_OK) return result;
    if (filled == Fill::END) break;
    carry_partial_record();
  }
  result = keep_tail();
  return result != SORT_OK ? result : merge_all();
}

}  // namespace

void record_sort(const char* input, const char* output, const char* control, uint32_t* count,
                 int16_t* return_code) {
  KeyOrder order;
  uint64_t records = 0;
  int16_t result = SORT_BAD_CONTROL;
  if (order.parse(control) && input && output) {
    try {
      Sorter sorter(order, input, output);
      result = sorter.sort();
      records = sorter.records();
    } catch (const std::bad_alloc&) {
      result = SORT_NO_MEMORY;
    }
  }
  if (count) *count = static_cast<uint32_t>(std::min<uint64_t>(records, UINT32_MAX));
  if (return_code) *return_code = result;
}
