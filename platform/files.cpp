#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"

struct DosFile {
  FILE* stream;
  std::string path;
  bool in_place = true;  // false for a file made beside another until it takes that one's place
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

// True when an injected fault fails this operation: one armed for its own kind, or for the Nth
// file operation of any kind (which every operation counts, whether or not it fails otherwise).
bool injected(pc::Machine& m, pc::Fault kind) {
  const bool own = kind != pc::Fault::FILE_OPERATION && m.faults().hit(kind);
  const bool any = m.faults().hit(pc::Fault::FILE_OPERATION);
  return own || any;
}

// open(2)'s flags and fdopen's mode for a C library mode; false when the mode is none.
bool open_flags(const char* mode, int& flags, const char*& stream_mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      stream_mode = update ? "r+" : "r";
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW;
      if (std::strchr(mode, 'x')) flags |= O_EXCL;
      stream_mode = update ? "w+" : "w";
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
      stream_mode = update ? "a+" : "a";
      break;
    default:
      return false;
  }
  // A FIFO or a device opened without O_NONBLOCK may wait for ever for its other end.
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  return true;
}

// 0 for a regular file, else the reason it is refused.
int regular_file_or_reason(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  if (S_ISREG(info.st_mode)) return 0;
  return S_ISDIR(info.st_mode) ? EISDIR : EPERM;  // DOS opens no directory or device as a file
}

DosFile* adopt(pc::Machine& m, int fd, const char* stream_mode, const std::string& path) {
  FILE* stream = fdopen(fd, stream_mode);
  if (!stream) {
    const int error = errno;
    ::close(fd);
    return fail<DosFile*>(m, error, nullptr);
  }
  auto* file = new DosFile{stream, path};
  m.open_files.insert(file);
  return file;
}

}  // namespace

namespace {

constexpr int MOST_LINKS = 40;  // as the kernel follows at most

// What the rule refused in this process, for the host to tell after the run.
std::mutex refusals_mutex;
std::vector<std::string> refusals;
std::string last_refusal;

std::string owner_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

std::string folder_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a path's last name leads when every link on the way passes the rule: the folder's path
// and the name in it (which may not exist yet); 0, or the reason it does not.
int follow_allowed_links(const std::string& path, std::string& folder, std::string& name,
                         std::string& refusal) {
  std::string at = path;
  for (int links = 0; links <= MOST_LINKS; ++links) {
    folder = folder_part(at);
    name = name_part(at);
    if (name.empty() || name == "." || name == "..") return EISDIR;
    const int folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return errno;
    // The link itself, held: its owner and its text are read from the one link seen.
    const int link_fd = openat(folder_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link_fd < 0) {
      const int error = errno;
      close(folder_fd);
      return error == ENOENT ? 0 : error;
    }
    struct stat folder_info, link_info;
    const bool known = fstat(folder_fd, &folder_info) == 0 && fstat(link_fd, &link_info) == 0;
    const int stat_error = errno;
    close(folder_fd);
    if (!known || !S_ISLNK(link_info.st_mode)) {
      close(link_fd);
      return known ? 0 : stat_error;
    }
    const bool shared = (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && link_info.st_uid != geteuid() && link_info.st_uid != folder_info.st_uid) {
      close(link_fd);
      refusal = at + " is a symbolic link of " + owner_name(link_info.st_uid) +
                " in a folder others may write: not followed";
      return FILE_LINK_REFUSED;
    }
    char text[PATH_MAX];
    const ssize_t size = readlinkat(link_fd, "", text, sizeof text - 1);
    const int read_error = errno;
    close(link_fd);
    if (size < 0) return read_error;
    text[size] = '\0';
    at = text[0] == '/' ? std::string(text) : folder + "/" + text;
  }
  return ELOOP;
}

void remember_refusal(const std::string& refusal) {
  const std::lock_guard<std::mutex> hold(refusals_mutex);
  last_refusal = refusal;
  refusals.push_back(refusal);
}

}  // namespace

int open_to_write(const std::string& path, int flags, unsigned mode, std::string& why) {
  int error = ELOOP;
  // A link that appears between the look and the open makes the open fail: look again.
  for (int attempt = 0; attempt < MOST_LINKS; ++attempt) {
    std::string folder, name, refusal;
    error = follow_allowed_links(path, folder, name, refusal);
    if (error == FILE_LINK_REFUSED) {
      remember_refusal(refusal);
      why = refusal;
      errno = FILE_LINK_REFUSED;
      return -1;
    }
    if (error != 0) break;
    const std::string target = folder + "/" + name;
    const int fd = open(target.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(mode));
    if (fd < 0 && errno == ELOOP) continue;
    if (fd < 0) {
      error = errno;
      break;
    }
    error = regular_file_or_reason(fd);
    if (error == 0) return fd;
    close(fd);
    why = path + " is not a regular file";
    errno = error;
    return -1;
  }
  why = std::strerror(error);
  errno = error;
  return -1;
}

std::vector<std::string> refused_links() {
  const std::lock_guard<std::mutex> hold(refusals_mutex);
  return refusals;
}

DosFile* file_open(const char* name, const char* mode) {
  auto& m = dos();
  if (injected(m, pc::Fault::OPEN)) return fail<DosFile*>(m, EACCES, nullptr);
  int flags = 0;
  const char* stream_mode = nullptr;
  if (!open_flags(mode, flags, stream_mode)) return fail<DosFile*>(m, EINVAL, nullptr);
  const std::string path = m.resolve_path(name);
  // An edit follows a link only as the rule for folders others may write allows; "w" and "a"
  // follow none.
  std::string why;
  const bool edit = (flags & O_ACCMODE) != O_RDONLY && (flags & O_NOFOLLOW) == 0;
  const int fd = edit ? open_to_write(path, flags, 0666, why) : ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail<DosFile*>(m, errno, nullptr);
  const int refused = regular_file_or_reason(fd);
  if (refused != 0) {
    ::close(fd);
    return fail<DosFile*>(m, refused, nullptr);
  }
  return adopt(m, fd, stream_mode, path);
}

int file_close(DosFile* file) {
  auto& m = dos();
  m.open_files.erase(file);
  const bool failed = injected(m, pc::Fault::FILE_OPERATION);
  const int result = std::fclose(file->stream);
  const int error = failed ? EIO : errno;
  delete file;
  return result == 0 && !failed ? 0 : fail(m, error, -1);
}

size_t file_read(void* buffer, size_t size, DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::READ)) return fail<size_t>(m, EIO, 0);
  const size_t got = std::fread(buffer, 1, size, file->stream);
  if (got < size && std::ferror(file->stream)) {
    std::clearerr(file->stream);
    m.last_file_error = errno;
  }
  return got;
}

size_t file_write(const void* buffer, size_t size, DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::WRITE)) return fail<size_t>(m, ENOSPC, 0);
  const size_t put = std::fwrite(buffer, 1, size, file->stream);
  if (put < size) {
    std::clearerr(file->stream);
    m.last_file_error = errno;
  }
  return put;
}

int file_seek(DosFile* file, int64_t offset, int whence) {
  auto& m = dos();
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail(m, EIO, -1);
  if (fseeko(file->stream, offset, whence) != 0) return fail(m, errno, -1);
  return 0;
}

int64_t file_tell(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail<int64_t>(m, EIO, -1);
  const int64_t position = ftello(file->stream);
  return position < 0 ? fail<int64_t>(m, errno, -1) : position;
}

void file_rewind(DosFile* file) {
  dos();
  std::rewind(file->stream);
}

int file_flush(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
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
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail<int64_t>(m, EIO, -1);
  std::fflush(file->stream);
  struct stat info;
  if (fstat(fileno(file->stream), &info) != 0) return fail<int64_t>(m, errno, -1);
  return info.st_size;
}

int file_resize(DosFile* file, int64_t length) {
  auto& m = dos();
  if (injected(m, pc::Fault::RESIZE)) return fail(m, ENOSPC, -1);
  std::fflush(file->stream);
  if (ftruncate(fileno(file->stream), length) != 0) return fail(m, errno, -1);
  return 0;
}

int file_still_named(DosFile* file, const char* name) {
  auto& m = dos();
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail(m, EIO, -1);
  struct stat held, named;
  if (fstat(fileno(file->stream), &held) != 0) return fail(m, errno, -1);
  if (stat(m.resolve_path(name).c_str(), &named) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? 0 : fail(m, errno, -1);
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 1 : 0;
}

namespace {

// The file `name` stands for: a link that leads to a file is followed, as the rule for folders
// others may write allows, so that it stays a link; one that leads nowhere is itself replaced.
// 0, or the reason it cannot be told.
int replaced_path(const pc::Machine& m, const char* name, std::string& replaced) {
  const std::string path = m.resolve_path(name);
  std::string folder, last, refusal;
  const int error = follow_allowed_links(path, folder, last, refusal);
  if (error == FILE_LINK_REFUSED) remember_refusal(refusal);
  if (error != 0) return error;
  replaced = folder + "/" + last;
  struct stat info;
  if (lstat(replaced.c_str(), &info) != 0) replaced = path;
  return 0;
}

void commit_folder(const std::string& path) {
  const int fd = open(folder_part(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

DosFile* file_create_beside(const char* name) {
  auto& m = dos();
  if (injected(m, pc::Fault::OPEN)) return fail<DosFile*>(m, EACCES, nullptr);
  std::string target;
  const int unresolved = replaced_path(m, name, target);
  if (unresolved != 0) return fail<DosFile*>(m, unresolved, nullptr);
  const size_t slash = target.rfind('/');
  const std::string stem = slash == std::string::npos
                               ? "." + target
                               : target.substr(0, slash + 1) + "." + target.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
    const std::string path = stem + suffix;
    // Exclusive and not through a link: nobody else's file or link can be written through it.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail<DosFile*>(m, errno, nullptr);
    }
    FILE* stream = fdopen(fd, "w+b");
    if (!stream) {
      const int error = errno;
      close(fd);
      unlink(path.c_str());
      return fail<DosFile*>(m, error, nullptr);
    }
    auto* file = new DosFile{stream, path, false};
    m.open_files.insert(file);
    return file;
  }
  return fail<DosFile*>(m, EEXIST, nullptr);
}

DosFile* file_create_scratch(const char* beside) {
  DosFile* file = file_create_beside(beside);
  if (!file) return nullptr;
  unlink(file->path.c_str());  // nameless from now on: gone once closed, however the run ends
  file->path.clear();
  return file;
}

int file_replace(DosFile* file, const char* name) {
  if (file_commit(file) != 0) return -1;
  auto& m = dos();
  if (injected(m, pc::Fault::RENAME)) return fail(m, EACCES, -1);
  std::string target;
  const int unresolved = replaced_path(m, name, target);
  if (unresolved != 0) return fail(m, unresolved, -1);
  const int fd = fileno(file->stream);
  struct stat old;
  if (lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode)) {
    if (!S_ISREG(old.st_mode)) return fail(m, EINVAL, -1);
    // The owner first: changing it may clear the set-id bits that the mode then puts back. A
    // process that may not give the file away may still give it the group.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) return fail(m, errno, -1);
      if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
        return fail(m, errno, -1);
      }
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return fail(m, errno, -1);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(m, errno, -1);
  }
  commit_folder(target);  // the new file's name is on the disk before it takes the old one's
  if (std::rename(file->path.c_str(), target.c_str()) != 0) return fail(m, errno, -1);
  file->path = target;
  file->in_place = true;
  commit_folder(target);
  return 0;
}

void file_discard(DosFile* file) {
  auto& m = dos();
  const std::string path = file->path;
  file_close(file);
  if (injected(m, pc::Fault::FILE_OPERATION)) return;
  unlink(path.c_str());
}

int file_commit(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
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
    // A program ended part-way (Ctrl-Break) leaves no half-written copy beside its files.
    if (!file->in_place && !file->path.empty()) unlink(file->path.c_str());
    delete file;
  }
  m.open_files.clear();
}
}  // namespace pc

int file_last_error() {
  return pc::machine().last_file_error;
}

const char* file_error_text(int error) {
  if (error == FILE_LINK_REFUSED) {
    const std::lock_guard<std::mutex> hold(refusals_mutex);
    return last_refusal.c_str();
  }
  return std::strerror(error);
}
