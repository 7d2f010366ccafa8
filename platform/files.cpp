#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"

struct DosFile {
  FILE* stream;
  std::string path;
};

namespace {

pc::Machine& dos() {
  auto& m = pc::machine();
  m.boundary(true);
  return m;
}

// Records the reason of a failure, as errno would hold it, and returns `result`.
template <typename T>
T fail(pc::Machine& m, int error, T result) {
  m.last_file_error = error;
  return result;
}

}  // namespace

DosFile* file_open(const char* name, const char* mode) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::OPEN)) return fail<DosFile*>(m, EACCES, nullptr);
  const std::string path = m.resolve_path(name);
  FILE* stream = std::fopen(path.c_str(), mode);
  if (!stream) return fail<DosFile*>(m, errno, nullptr);
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);  // DOS opens no directory as a file
    return fail<DosFile*>(m, EISDIR, nullptr);
  }
  auto* file = new DosFile{stream, path};
  m.open_files.insert(file);
  return file;
}

int file_close(DosFile* file) {
  auto& m = dos();
  m.open_files.erase(file);
  const int result = std::fclose(file->stream);
  const int error = errno;
  delete file;
  return result == 0 ? 0 : fail(m, error, -1);
}

size_t file_read(void* buffer, size_t size, DosFile* file) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::READ)) return fail<size_t>(m, EIO, 0);
  const size_t got = std::fread(buffer, 1, size, file->stream);
  if (got < size && std::ferror(file->stream)) {
    std::clearerr(file->stream);
    m.last_file_error = errno;
  }
  return got;
}

size_t file_write(const void* buffer, size_t size, DosFile* file) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::WRITE)) return fail<size_t>(m, ENOSPC, 0);
  const size_t put = std::fwrite(buffer, 1, size, file->stream);
  if (put < size) {
    std::clearerr(file->stream);
    m.last_file_error = errno;
  }
  return put;
}

int file_seek(DosFile* file, int64_t offset, int whence) {
  auto& m = dos();
  if (fseeko(file->stream, offset, whence) != 0) return fail(m, errno, -1);
  return 0;
}

int64_t file_tell(DosFile* file) {
  auto& m = dos();
  const int64_t position = ftello(file->stream);
  return position < 0 ? fail<int64_t>(m, errno, -1) : position;
}

void file_rewind(DosFile* file) {
  dos();
  std::rewind(file->stream);
}

int file_flush(DosFile* file) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
  if (std::fflush(file->stream) != 0) {
    std::clearerr(file->stream);
    return fail(m, errno, -1);
  }
  return 0;
}

int flush_all_files() {
  auto& m = dos();
  int flushed = 0;
  bool failed = false;
  for (DosFile* file : m.open_files) {
    if (file_flush(file) == 0) {
      ++flushed;
    } else {
      failed = true;
    }
  }
  return failed ? -1 : flushed;
}

int64_t file_length(DosFile* file) {
  auto& m = dos();
  std::fflush(file->stream);
  struct stat info;
  if (fstat(fileno(file->stream), &info) != 0) return fail<int64_t>(m, errno, -1);
  return info.st_size;
}

int file_resize(DosFile* file, int64_t length) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::RESIZE)) return fail(m, ENOSPC, -1);
  std::fflush(file->stream);
  if (ftruncate(fileno(file->stream), length) != 0) return fail(m, errno, -1);
  return 0;
}

char* file_read_line(char* buffer, int size, DosFile* file) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::READ)) return fail<char*>(m, EIO, nullptr);
  return std::fgets(buffer, size, file->stream);
}

int file_remove(const char* name) {
  auto& m = dos();
  if (std::remove(m.resolve_path(name).c_str()) != 0) return fail(m, errno, -1);
  return 0;
}

int file_rename(const char* from, const char* to) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::RENAME)) return fail(m, EACCES, -1);
  if (std::rename(m.resolve_path(from).c_str(), m.resolve_path(to).c_str()) != 0) {
    return fail(m, errno, -1);
  }
  return 0;
}

int file_commit(DosFile* file) {
  auto& m = dos();
  if (m.faults().hit(pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
  if (std::fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) {
    std::clearerr(file->stream);
    return fail(m, errno, -1);
  }
  return 0;
}

namespace pc {
void close_all_files(Machine& m) {
  for (DosFile* file : m.open_files) {
    std::fclose(file->stream);
    delete file;
  }
  m.open_files.clear();
}
}  // namespace pc

int file_last_error() {
  return pc::machine().last_file_error;
}

const char* file_error_text(int error) {
  return std::strerror(error);
}
