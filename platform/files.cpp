#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory_files.h"

// A stream on a file of the system's, or of the back end's memory files (`memory` set, `stream`
// null).
struct DosFile {
  FILE* stream;
  std::string path;       // a file made beside another: its name in `folder`
  bool in_place = true;   // false for a file made beside another until it takes that one's place
  int folder = -1;        // the held folder of a file made beside another (not owned)
  std::string stem = {};  // the name it was made beside, while it has no name of its own
  // Made in the user's own folder for copies, as the file's folder takes no new file: it can
  // only take the file's place by being written into it.
  bool elsewhere = false;
  std::unique_ptr<pc::MemoryFiles::Stream> memory = {};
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

// The back end's own files, or nullptr for the system's.
pc::MemoryFiles* memory_files(pc::Machine& m) {
  return m.backend().memory_files();
}

DosFile* adopt_memory(pc::Machine& m, std::unique_ptr<pc::MemoryFiles::Stream> stream,
                      const std::string& path) {
  auto* file = new DosFile{nullptr, path};
  file->memory = std::move(stream);
  m.open_files.insert(file);
  return file;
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

// Where a path's last name leads when every link on the way passes the rule: its folder, held
// (O_PATH) in `folder_fd` for the caller to close, and the name in it, which may not exist yet;
// `links` counts the links followed. 0, or the reason it does not lead anywhere.
int follow_allowed_links(const std::string& path, int& folder_fd, std::string& name,
                         std::string& refusal, int& links) {
  std::string at = path;
  folder_fd = -1;
  for (links = 0; links <= MOST_LINKS; ++links) {
    const std::string folder = folder_part(at);
    name = name_part(at);
    if (name.empty() || name == "." || name == "..") return EISDIR;
    folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return errno;
    // The link itself, held: its owner and its text are read from the one link seen.
    const int link_fd = openat(folder_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat folder_info, link_info;
    int error = link_fd < 0 ? errno : 0;
    if (error == 0 && (fstat(folder_fd, &folder_info) != 0 || fstat(link_fd, &link_info) != 0)) {
      error = errno;
    }
    if (error == ENOENT || (error == 0 && !S_ISLNK(link_info.st_mode))) {
      if (link_fd >= 0) close(link_fd);
      return 0;
    }
    if (error == 0) {
      const bool shared = (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
      if (shared && link_info.st_uid != geteuid() && link_info.st_uid != folder_info.st_uid) {
        refusal = at + " is a symbolic link of " + owner_name(link_info.st_uid) +
                  " in a folder others may write, not followed";
        error = FILE_LINK_REFUSED;
      }
    }
    char text[PATH_MAX];
    const ssize_t size = error == 0 ? readlinkat(link_fd, "", text, sizeof text - 1) : -1;
    if (error == 0 && size < 0) error = errno;
    if (link_fd >= 0) close(link_fd);
    close(folder_fd);
    folder_fd = -1;
    if (error != 0) return error;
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

namespace {

// Opens `name` in the held `folder` as every written or edited file is opened: never through a
// link, never waiting, and only a regular file. The descriptor, or -1 with errno set.
int open_in(int folder, const std::string& name, int flags, unsigned mode) {
  const int fd =
      openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
             static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  const int refused = regular_file_or_reason(fd);
  if (refused == 0) return fd;
  close(fd);
  errno = refused;
  return -1;
}

}  // namespace

int open_to_write(const std::string& path, int flags, unsigned mode, std::string& why) {
  int error = ELOOP;
  // A link that appears between the look and the open makes the open fail: look again.
  for (int attempt = 0; attempt < MOST_LINKS; ++attempt) {
    int folder = -1, links = 0;
    std::string name, refusal;
    error = follow_allowed_links(path, folder, name, refusal, links);
    if (error == FILE_LINK_REFUSED) {
      remember_refusal(refusal);
      why = refusal;
      errno = FILE_LINK_REFUSED;
      return -1;
    }
    if (error != 0) break;
    const int fd = open_in(folder, name, flags, mode);
    error = errno;
    close(folder);
    if (fd >= 0) return fd;
    if (error == ELOOP) continue;
    // ENXIO: a FIFO that nobody reads, or a device file without its device.
    why = error == EISDIR || error == EPERM || error == ENXIO ? path + " is not a regular file"
                                                              : std::strerror(error);
    errno = error;
    return -1;
  }
  why = std::strerror(error);
  errno = error;
  return -1;
}

namespace {

// Opens `path` to read, following only the links the rule allows; -1 with errno set (a refused
// link remembered for the host, errno FILE_LINK_REFUSED).
int open_to_read(const std::string& path, int flags) {
  int error = ELOOP;
  // A link that appears between the look and the open makes the open fail: look again.
  for (int attempt = 0; attempt < MOST_LINKS; ++attempt) {
    int folder = -1, links = 0;
    std::string name, refusal;
    error = follow_allowed_links(path, folder, name, refusal, links);
    if (error == FILE_LINK_REFUSED) remember_refusal(refusal);
    if (error != 0) break;
    const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW);
    error = errno;
    close(folder);
    if (fd >= 0) return fd;
    if (error != ELOOP) break;
  }
  errno = error;
  return -1;
}

}  // namespace

std::vector<std::string> refused_links() {
  const std::lock_guard<std::mutex> hold(refusals_mutex);
  return refusals;
}

namespace {

int finish_left_copy(int folder, const std::string& name, int fd);
void remove_left_behind(int folder, const std::string& name);

// The place of the file the program names `name` to write or edit it, found as the rule for
// folders others may write allows and held from then on; a link that leads nowhere is itself
// the place (a new file replaces it). nullptr with the reason in `error`.
pc::Machine::FilePlace* place_of(pc::Machine& m, const char* name, int& error) {
  const std::string path = m.resolve_path(name);
  const auto held = m.file_places.find(path);
  if (held != m.file_places.end()) return &held->second;
  pc::Machine::FilePlace place;
  std::string refusal;
  int links = 0;
  error = follow_allowed_links(path, place.folder, place.name, refusal, links);
  if (error == FILE_LINK_REFUSED) remember_refusal(refusal);
  if (error != 0) return nullptr;
  struct stat info;
  if (links > 0 && fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    close(place.folder);
    place.folder = open(folder_part(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    place.name = name_part(path);
    if (place.folder < 0) {
      error = errno;
      return nullptr;
    }
  }
  remove_left_behind(place.folder, place.name);
  return &m.file_places.emplace(path, place).first->second;
}

}  // namespace

DosFile* file_open(const char* name, const char* mode) {
  auto& m = dos();
  if (injected(m, pc::Fault::OPEN)) return fail<DosFile*>(m, EACCES, nullptr);
  int flags = 0;
  const char* stream_mode = nullptr;
  if (!open_flags(mode, flags, stream_mode)) return fail<DosFile*>(m, EINVAL, nullptr);
  const std::string path = m.resolve_path(name);
  if (pc::MemoryFiles* memory = memory_files(m)) {
    int error = 0;
    auto stream = memory->open(path, mode, error);
    return stream ? adopt_memory(m, std::move(stream), path) : fail<DosFile*>(m, error, nullptr);
  }
  int fd = -1;
  if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_NOFOLLOW) == 0) {
    // An edit: where the file stood when it was first named, never through a later link.
    int error = 0;
    const pc::Machine::FilePlace* place = place_of(m, name, error);
    if (!place) return fail<DosFile*>(m, error, nullptr);
    fd = open_in(place->folder, place->name, flags, 0666);
    const int unfinished = fd >= 0 ? finish_left_copy(place->folder, place->name, fd) : 0;
    if (unfinished != 0) {
      ::close(fd);
      return fail<DosFile*>(m, unfinished, nullptr);
    }
  } else if ((flags & O_ACCMODE) == O_RDONLY) {
    // A read follows links as the rule for folders others may write allows: another's link
    // there could give a page a list, or a modem, of its own.
    fd = open_to_read(path, flags);
  } else {
    fd = ::open(path.c_str(), flags, 0666);  // "w" and "a" follow no link at all
  }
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
  const int result = file->memory ? 0 : std::fclose(file->stream);
  const int error = failed ? EIO : errno;
  delete file;
  return result == 0 && !failed ? 0 : fail(m, error, -1);
}

size_t file_read(void* buffer, size_t size, DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::READ)) return fail<size_t>(m, EIO, 0);
  if (file->memory) return file->memory->read(buffer, size, m.last_file_error);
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
  if (file->memory) return file->memory->write(buffer, size, m.last_file_error);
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
  if (file->memory) {
    const int error = file->memory->seek(offset, whence);
    return error == 0 ? 0 : fail(m, error, -1);
  }
  if (fseeko(file->stream, offset, whence) != 0) return fail(m, errno, -1);
  return 0;
}

int64_t file_tell(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail<int64_t>(m, EIO, -1);
  if (file->memory) return file->memory->tell();
  const int64_t position = ftello(file->stream);
  return position < 0 ? fail<int64_t>(m, errno, -1) : position;
}

void file_rewind(DosFile* file) {
  dos();
  if (file->memory) return file->memory->rewind();
  std::rewind(file->stream);
}

int file_flush(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
  if (file->memory) return 0;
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
  if (file->memory) return file->memory->length();
  std::fflush(file->stream);
  struct stat info;
  if (fstat(fileno(file->stream), &info) != 0) return fail<int64_t>(m, errno, -1);
  return info.st_size;
}

int file_resize(DosFile* file, int64_t length) {
  auto& m = dos();
  if (injected(m, pc::Fault::RESIZE)) return fail(m, ENOSPC, -1);
  if (file->memory) {
    const int error = file->memory->resize(length);
    return error == 0 ? 0 : fail(m, error, -1);
  }
  std::fflush(file->stream);
  if (ftruncate(fileno(file->stream), length) != 0) return fail(m, errno, -1);
  return 0;
}

int file_still_named(DosFile* file, const char* name) {
  auto& m = dos();
  if (injected(m, pc::Fault::FILE_OPERATION)) return fail(m, EIO, -1);
  if (file->memory) return memory_files(m)->names(*file->memory, m.resolve_path(name)) ? 1 : 0;
  struct stat held, named;
  if (fstat(fileno(file->stream), &held) != 0) return fail(m, errno, -1);
  const auto place = m.file_places.find(m.resolve_path(name));
  const int looked =
      place != m.file_places.end()
          ? fstatat(place->second.folder, place->second.name.c_str(), &named, AT_SYMLINK_NOFOLLOW)
          : stat(m.resolve_path(name).c_str(), &named);
  if (looked != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : fail(m, errno, -1);
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 1 : 0;
}

namespace {

void commit_folder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The name of a whole copy of new contents for the file `info` describes, while they are
// written into that file in place: the next run that opens the file finds it and finishes.
std::string copy_name(const std::string& name, const struct stat& info) {
  char ids[48];
  std::snprintf(ids, sizeof ids, ".%llx-%llx.copy", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return "." + name + ids;
}

// Writes all of `from` over `to` from its start, cuts `to` to that length and has the system
// write it to the disk; 0, or the reason it failed.
int copy_whole(int from, int to) {
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      done += put;
    }
    at += got;
  }
  if (ftruncate(to, at) != 0 || fsync(to) != 0) return errno;
  return 0;
}

// The user's own folder for the copies of files whose folders take no new file:
// $XDG_STATE_HOME/pagedial, else ~/.local/state/pagedial; made (private) when `make` is set. It
// counts only when it is the user's and nobody else may write it. Held open for the rest of the
// run; -1 when there is none, and `why` (when given) says so.
int copies_folder(pc::Machine& m, bool make, std::string* why = nullptr) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string path;
  if (state && state[0] == '/') {
    path = std::string(state) + "/pagedial";
  } else if (home && home[0] == '/') {
    path = std::string(home) + "/.local/state/pagedial";
  } else {
    if (why) *why = "neither XDG_STATE_HOME nor HOME names a folder for the copy";
    return -1;
  }
  const std::string key = std::string("\x01copies:") + path;  // never a file's own path
  const auto held = m.file_places.find(key);
  if (held != m.file_places.end()) return held->second.folder;
  if (make) {
    // Each folder on the way, as mkdir -p makes them.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
  }
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (why)
      *why = "the folder for the copy, " + path + ", could not be had: " + std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    if (why) *why = "the folder for the copy, " + path + ", is not this user's alone";
    return -1;
  }
  pc::Machine::FilePlace place;
  place.folder = fd;
  m.file_places.emplace(key, place);
  return fd;
}

int finish_copy_in(int folder, const std::string& name, int fd);

// A copy that a run ended part-way through writing in place left for the file `fd`, beside it or
// in the user's folder of copies, finished now; only a copy this user made counts. 0, or the
// reason it could not be finished.
int finish_left_copy(int folder, const std::string& name, int fd) {
  const int error = finish_copy_in(folder, name, fd);
  if (error != 0) return error;
  const int copies = copies_folder(pc::machine(), false);
  return copies >= 0 ? finish_copy_in(copies, name, fd) : 0;
}

int finish_copy_in(int folder, const std::string& name, int fd) {
  struct stat info, copy_info;
  if (fstat(fd, &info) != 0) return errno;
  const std::string copy = copy_name(name, info);
  const int from = openat(folder, copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return 0;
  int error = 0;
  if (fstat(from, &copy_info) == 0 && S_ISREG(copy_info.st_mode) && copy_info.st_uid == geteuid()) {
    error = copy_whole(from, fd);
    if (error == 0) {
      unlinkat(folder, copy.c_str(), 0);
      commit_folder(folder);
    }
  }
  close(from);
  return error;
}

// `file`, written and on the disk, becomes the contents of the file at `place`, which `old`
// describes, in place: the file keeps every name it has. Crash-safe by the copy: `file` takes
// the copy's name first, then its bytes go over the file, then the copy goes.
int replace_in_place(pc::Machine& m, DosFile* file, const pc::Machine::FilePlace& place,
                     const struct stat& old) {
  const int target = open_in(place.folder, place.name, O_RDWR, 0);
  if (target < 0) return fail(m, errno, -1);
  struct stat now;
  const int from = fileno(file->stream);
  struct stat fresh;
  if (fstat(target, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino ||
      fstat(from, &fresh) != 0) {
    close(target);
    return fail(m, EAGAIN, -1);  // another file took the name meanwhile
  }
  // Room for the new contents first, so that a full disk fails before the file is touched.
  if (fresh.st_size > now.st_size &&
      fallocate(target, FALLOC_FL_KEEP_SIZE, 0, fresh.st_size) != 0 && errno != EOPNOTSUPP) {
    const int error = errno;
    close(target);
    return fail(m, error, -1);
  }
  // The copy stays where it was made: beside the file, or in the user's folder of copies.
  const std::string copy = copy_name(place.name, old);
  if (renameat(file->folder, file->path.c_str(), file->folder, copy.c_str()) != 0) {
    const int error = errno;
    close(target);
    return fail(m, error, -1);
  }
  file->path = copy;
  commit_folder(file->folder);
  int error = copy_whole(from, target);
  if (error != 0) error = copy_whole(from, target);
  if (error != 0) {
    // The copy stays for the next run to finish: the file is never left part old, part new.
    file->path.clear();
    close(target);
    return fail(m, error, -1);
  }
  unlinkat(file->folder, copy.c_str(), 0);
  commit_folder(file->folder);
  FILE* stream = fdopen(target, "r+b");
  if (!stream) {
    close(target);
    file->path.clear();
    file->in_place = true;
    return fail(m, errno, -1);
  }
  std::fclose(file->stream);
  file->stream = stream;
  file->path = place.name;
  file->folder = place.folder;
  file->in_place = true;
  file->elsewhere = false;
  return 0;
}

}  // namespace

namespace {

constexpr int MADE_NAME_DIGITS = 16;

// The name file_create_beside gives a file beside `name`: a dot, the name, a dot and random
// hexadecimal digits.
std::string made_name(const std::string& name, std::random_device& random) {
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
  return "." + name + suffix;
}

bool is_made_name(const std::string& entry, const std::string& name) {
  const std::string stem = "." + name + ".";
  if (entry.size() != stem.size() + MADE_NAME_DIGITS || entry.compare(0, stem.size(), stem) != 0) {
    return false;
  }
  return entry.find_first_not_of("0123456789abcdef", stem.size()) == std::string::npos;
}

// Files that runs which ended before putting them in place left beside `name` (this user's,
// named as file_create_beside names them; one editor per list, so none is still being written).
void remove_left_behind(int folder, const std::string& name) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = fdopendir(fd);
  if (!entries) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (!is_made_name(entry->d_name, name)) continue;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid()) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
  closedir(entries);
}

// A file made nameless in its folder takes a name there once it is complete; 0 or errno.
int give_name(DosFile* file) {
  if (!file->path.empty()) return 0;
  const int fd = fileno(file->stream);
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string made = made_name(file->stem, random);
    int linked = linkat(AT_FDCWD, through.c_str(), file->folder, made.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno != EEXIST) {
      linked = linkat(fd, "", file->folder, made.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
      file->path = made;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

namespace {

// A new file for `stem` in `folder`, nameless until complete where the system makes such files
// (a run killed before then leaves nothing behind), else under a made name in `made`. The
// descriptor, or -1 with errno set.
int make_in(int folder, const std::string& stem, std::string& made) {
  int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  std::random_device random;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    made = made_name(stem, random);
    // Exclusive and not through a link: nobody else's file or link can be written through it.
    fd = openat(folder, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) errno = EEXIST;
  return fd;
}

}  // namespace

DosFile* file_create_beside(const char* name) {
  auto& m = dos();
  if (injected(m, pc::Fault::OPEN)) return fail<DosFile*>(m, EACCES, nullptr);
  if (pc::MemoryFiles* memory = memory_files(m)) {
    DosFile* file = adopt_memory(m, memory->create(), "");
    file->in_place = false;
    file->stem = name;
    return file;
  }
  int error = 0;
  const pc::Machine::FilePlace* place = place_of(m, name, error);
  if (!place) return fail<DosFile*>(m, error, nullptr);
  std::string made;
  int folder = place->folder;
  int fd = make_in(folder, place->name, made);
  bool elsewhere = false;
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    // A folder that takes no new file: the new contents are made in the user's folder of
    // copies, and take the file's place by being written into it, safely against a crash.
    const int refused = errno;
    std::string why;
    folder = copies_folder(m, true, &why);
    made.clear();
    fd = folder >= 0 ? make_in(folder, place->name, made) : -1;
    if (fd < 0 && why.empty())
      why = "the copy could not be made: " + std::string(std::strerror(errno));
    if (fd < 0) {
      // The program's own message ("ERROR sorting ...") does not say why: the host tells this.
      remember_refusal(std::string(name) + " could not be written anew in its folder (" +
                       std::strerror(refused) + ") nor in place through a copy: " + why);
      return fail<DosFile*>(m, refused, nullptr);
    }
    elsewhere = true;
  }
  if (fd < 0) return fail<DosFile*>(m, errno, nullptr);
  FILE* stream = fdopen(fd, "w+b");
  if (!stream) {
    const int stream_error = errno;
    close(fd);
    if (!made.empty()) unlinkat(folder, made.c_str(), 0);
    return fail<DosFile*>(m, stream_error, nullptr);
  }
  auto* file = new DosFile{stream, made, false, folder, place->name};
  file->elsewhere = elsewhere;
  m.open_files.insert(file);
  return file;
}

DosFile* file_create_scratch(const char* beside) {
  DosFile* file = file_create_beside(beside);
  if (!file) return nullptr;
  // nameless from now on: gone once closed, however the run ends
  if (!file->path.empty()) unlinkat(file->folder, file->path.c_str(), 0);
  file->path.clear();
  file->stem.clear();
  return file;
}

int file_replace(DosFile* file, const char* name) {
  if (file_commit(file) != 0) return -1;
  auto& m = dos();
  if (injected(m, pc::Fault::RENAME)) return fail(m, EACCES, -1);
  if (file->memory) {
    memory_files(m)->put(*file->memory, m.resolve_path(name));
    file->path = m.resolve_path(name);
    file->in_place = true;
    return 0;
  }
  int error = 0;
  const pc::Machine::FilePlace* place = place_of(m, name, error);
  if (!place) return fail(m, error, -1);
  error = give_name(file);
  if (error != 0) return fail(m, error, -1);
  const int fd = fileno(file->stream);
  struct stat old;
  if (fstatat(place->folder, place->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISLNK(old.st_mode)) {
    if (!S_ISREG(old.st_mode)) return fail(m, EINVAL, -1);
    // A rename would leave the file's other names with the old contents; one made elsewhere
    // cannot be renamed into the folder at all.
    if (old.st_nlink > 1 || file->elsewhere) return replace_in_place(m, file, *place, old);
    // The owner first: changing it may clear the set-id bits that the mode then puts back. A
    // process that may not give the file away may still give it the group.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) return fail(m, errno, -1);
      if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
        return fail(m, errno, -1);
      }
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return fail(m, errno, -1);
  } else if (file->elsewhere) {
    return fail(m, EACCES, -1);  // no file to be written into, and a folder that takes none
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(m, errno, -1);
  }
  commit_folder(file->folder);  // the new file's name is on the disk before it takes the old one's
  // Only names this run made, in the folder held since the file was first named: a link that
  // took the name since then is replaced, never followed.
  if (renameat(file->folder, file->path.c_str(), place->folder, place->name.c_str()) != 0) {
    return fail(m, errno, -1);
  }
  file->path = place->name;
  file->in_place = true;
  commit_folder(place->folder);
  return 0;
}

void file_discard(DosFile* file) {
  auto& m = dos();
  const std::string made = file->path;
  const int folder = file->folder;
  const bool in_place = file->in_place;
  file_close(file);
  if (injected(m, pc::Fault::FILE_OPERATION)) return;
  if (!in_place && !made.empty()) unlinkat(folder, made.c_str(), 0);
}

int file_commit(DosFile* file) {
  auto& m = dos();
  if (injected(m, pc::Fault::FLUSH)) return fail(m, ENOSPC, -1);
  if (file->memory) return 0;
  if (std::fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) {
    std::clearerr(file->stream);
    return fail(m, errno, -1);
  }
  return 0;
}

namespace pc {
void close_all_files(Machine& m) {
  for (DosFile* file : m.open_files) {
    if (file->stream) std::fclose(file->stream);
    // A program ended part-way (Ctrl-Break) leaves no half-written copy beside its files.
    if (!file->in_place && !file->path.empty()) unlinkat(file->folder, file->path.c_str(), 0);
    delete file;
  }
  m.open_files.clear();
  for (auto& [path, place] : m.file_places) close(place.folder);
  m.file_places.clear();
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
