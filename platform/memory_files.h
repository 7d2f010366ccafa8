// Files kept in memory in place of the system's, for a back end that keeps the machine's files
// itself (the simulated PC can, so that a harness running the program thousands of times a second
// spends no system call on a record). Regular files by path and no more: no folders, links or
// devices. Streams on them read, write and seek as the C library's do on a file of a disk, but
// hold nothing back in a buffer: a second stream on the same file sees a write at once, where on
// a disk it sees it once the first stream has flushed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pc {

class MemoryFiles {
 public:
  // A file grows to this at most; past it a write or resize fails with EFBIG, as at a file
  // system's limit (a disk keeps a sparse file, memory would have to hold it all).
  static constexpr int64_t MOST_BYTES = 64 << 20;

  // --- the files, by path as the machine resolves names ---
  void write(const std::string& path, const std::string& bytes);
  std::string read(const std::string& path) const;  // empty when missing
  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  void remove(const std::string& path) { files_.erase(path); }
  std::vector<std::string> paths() const;  // sorted

  // An open file: its own position, sharing the bytes with every stream on the same file.
  class Stream {
   public:
    size_t read(void* buffer, size_t size, int& error);
    size_t write(const void* buffer, size_t size, int& error);
    int seek(int64_t offset, int whence);  // SEEK_SET/CUR/END; 0, or the reason it failed
    int64_t tell() const { return position_; }
    void rewind();
    int64_t length() const { return static_cast<int64_t>(bytes_->size()); }
    int resize(int64_t length);  // 0, or the reason it failed

   private:
    friend class MemoryFiles;
    std::shared_ptr<std::string> bytes_;
    int64_t position_ = 0;
    bool readable_ = true;
    bool writable_ = true;
    bool appending_ = false;
    // A read that ran into the end stays at the end until a seek, as the C library has it.
    bool at_end_ = false;
  };

  // Modes "r", "w", "a", each with "+" and "b", and "x" after "w", as the C library takes them.
  // nullptr with the reason in `error` when the file cannot be opened so.
  std::unique_ptr<Stream> open(const std::string& path, const char* mode, int& error);
  // A new, empty file without a name, open for reading and writing.
  std::unique_ptr<Stream> create();
  // `stream`'s file takes the name `path`; streams still open on the file it replaces keep that.
  void put(const Stream& stream, const std::string& path);
  bool names(const Stream& stream, const std::string& path) const;  // `path` is `stream`'s file

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
};

}  // namespace pc
