#include "platform/record_sort.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

constexpr size_t WRITE_CHUNK = 1 << 20;  // the sorted copy goes out in pieces of this size
constexpr size_t MAX_LINE_END = 2;

struct SortKey {
  uint32_t start;  // 0-based
  uint32_t length;
  bool descending;
};

// "S(pos,len,C,A[,pos,len,C,D...])": a digit run, a comma, a digit run, a comma, C, a comma, A/D.
bool parse_control(const char* control, std::vector<SortKey>& keys) {
  const char* p = control;
  const auto number = [&p](uint32_t& value) {
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint64_t>(*p++ - '0');
      if (v > 0xFFFFFFF) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
  };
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
    keys.push_back(key);
    if (*p == ')') break;
    if (!expect(',')) return false;
  }
  return *++p == '\0';
}

struct Record {
  size_t offset;
  size_t length;
};

// The data part of a record: the line without its CR LF.
size_t data_length(const uint8_t* data, size_t offset, size_t length) {
  while (length > 0 && (data[offset + length - 1] == '\n' || data[offset + length - 1] == '\r')) {
    --length;
  }
  return length;
}

// Each record's keys laid side by side, blank-padded and inverted where descending, so that one
// byte comparison orders records by all keys at once.
std::vector<uint8_t> key_bytes(const uint8_t* data, const std::vector<Record>& records,
                               const std::vector<SortKey>& keys, size_t width) {
  std::vector<uint8_t> bytes(records.size() * width, ' ');
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t length = data_length(data, records[i].offset, records[i].length);
    uint8_t* to = bytes.data() + i * width;
    for (const SortKey& key : keys) {
      for (uint32_t k = 0; k < key.length; ++k, ++to) {
        const size_t at = key.start + k;
        const uint8_t byte = at < length ? data[records[i].offset + at] : ' ';
        *to = key.descending ? static_cast<uint8_t>(0xFF - byte) : byte;
      }
    }
  }
  return bytes;
}

uint64_t big_endian_word(const uint8_t* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word = word << 8 | (i < count ? bytes[i] : 0);
  return word;
}

// The records' order after sorting; equal keys keep their order.
std::vector<uint32_t> sorted_order(const uint8_t* data, const std::vector<Record>& records,
                                   const std::vector<SortKey>& keys) {
  size_t width = 0;
  for (const SortKey& key : keys) width += key.length;
  const std::vector<uint8_t> bytes = key_bytes(data, records, keys, width);
  std::vector<uint32_t> order(records.size());
  if (width <= 16) {
    // Short keys (the usual case) compare as two machine words.
    struct Entry {
      uint64_t high;
      uint64_t low;
      uint32_t index;
    };
    std::vector<Entry> entries(records.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const uint8_t* key = bytes.data() + i * width;
      entries[i] = {big_endian_word(key, std::min<size_t>(width, 8)),
                    width > 8 ? big_endian_word(key + 8, width - 8) : 0, i};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return a.index < b.index;
    });
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
  }
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return std::memcmp(bytes.data() + x * width, bytes.data() + y * width, width) < 0;
  });
  return order;
}

struct Buffer {
  uint8_t* bytes = nullptr;
  ~Buffer() { mem_free(bytes); }
};

// The whole input file in one heap block; SORT_OK or the reason it could not be read.
int16_t read_input(const char* input, Buffer& buffer, size_t& size) {
  DosFile* in = file_open(input, "rb");
  if (!in) return SORT_NO_INPUT;
  const int64_t length = file_length(in);
  if (length < 0) {
    file_close(in);
    return SORT_READ_FAILED;
  }
  size = static_cast<size_t>(length);
  buffer.bytes = static_cast<uint8_t*>(mem_alloc(size));
  if (!buffer.bytes) {
    file_close(in);
    return SORT_NO_MEMORY;
  }
  const size_t got = file_read(buffer.bytes, size, in);
  file_close(in);
  return got == size ? SORT_OK : SORT_READ_FAILED;
}

// The lines of the data, each with its line end; a last line may lack one.
std::vector<Record> split_records(const uint8_t* data, size_t size) {
  std::vector<Record> records;
  records.reserve(size / 64 + 1);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      records.push_back({start, i + 1 - start});
      start = i + 1;
    }
  }
  if (start < size) records.push_back({start, size - start});
  return records;
}

// Writes the records in `order` to `out`, in pieces of WRITE_CHUNK, and closes it; false when
// anything failed.
bool write_records(DosFile* out, const uint8_t* data, const std::vector<Record>& records,
                   const std::vector<uint32_t>& order) {
  bool written = true;
  std::vector<uint8_t> chunk;
  chunk.reserve(WRITE_CHUNK + MAX_LINE_END);
  const auto flush_chunk = [&] {
    if (written && !chunk.empty())
      written = file_write(chunk.data(), chunk.size(), out) == chunk.size();
    chunk.clear();
  };
  for (size_t i = 0; i < order.size() && written; ++i) {
    const Record& r = records[order[i]];
    if (r.length > WRITE_CHUNK) {
      flush_chunk();
      written = written && file_write(data + r.offset, r.length, out) == r.length;
    } else {
      if (chunk.size() + r.length > WRITE_CHUNK) flush_chunk();
      chunk.insert(chunk.end(), data + r.offset, data + r.offset + r.length);
    }
    // A last line without its line end would run into the record written after it.
    if (data[r.offset + r.length - 1] != '\n' && i + 1 < order.size()) {
      chunk.push_back('\r');
      chunk.push_back('\n');
    }
  }
  flush_chunk();
  if (written && file_commit(out) != 0) written = false;
  if (file_close(out) != 0) written = false;
  return written;
}

// Puts the sorted copy in the output's place, with the input's permissions.
int16_t replace_output(const char* input, const std::string& temporary, const char* output) {
  const auto& m = pc::machine();
  struct stat info;
  if (stat(m.resolve_path(input).c_str(), &info) == 0) {
    chmod(m.resolve_path(temporary.c_str()).c_str(), info.st_mode & 07777);
  }
  if (file_rename(temporary.c_str(), output) != 0) {
    file_remove(temporary.c_str());
    return SORT_REPLACE_FAILED;
  }
  return SORT_OK;
}

int16_t sort_file(const char* input, const char* output, const std::vector<SortKey>& keys,
                  uint32_t& count) {
  Buffer buffer;
  size_t size = 0;
  const int16_t read = read_input(input, buffer, size);
  if (read != SORT_OK) return read;
  std::vector<Record> records;
  std::vector<uint32_t> order;
  try {
    records = split_records(buffer.bytes, size);
    count = static_cast<uint32_t>(records.size());
    order = sorted_order(buffer.bytes, records, keys);
  } catch (const std::bad_alloc&) {
    return SORT_NO_MEMORY;
  }
  // The sorted copy is written beside the output and only then put in its place, so that a
  // failure at any point leaves the original whole.
  const std::string temporary = std::string(output) + ".$$$";
  DosFile* out = file_open(temporary.c_str(), "wb");
  if (!out) return SORT_WRITE_FAILED;
  if (!write_records(out, buffer.bytes, records, order)) {
    file_remove(temporary.c_str());
    return SORT_WRITE_FAILED;
  }
  return replace_output(input, temporary, output);
}

}  // namespace

void record_sort(const char* input, const char* output, const char* control, uint32_t* count,
                 int16_t* return_code) {
  std::vector<SortKey> keys;
  uint32_t records = 0;
  int16_t result = SORT_BAD_CONTROL;
  if (control && parse_control(control, keys)) result = sort_file(input, output, keys, records);
  if (count) *count = records;
  if (return_code) *return_code = result;
}
