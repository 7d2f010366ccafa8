// DOS buffered file streams, with 64-bit offsets. Relative names are taken from DOS's current
// directory. Every operation reports failure as the C library does; file_last_error() then tells
// the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DosFile;

// Modes "r", "w", "a", each with "+" and "b" as the C library takes them, and "x" after "w" to
// refuse a name that exists. No open waits (for the other end of a FIFO, say) and only a regular
// file opens: a folder, FIFO, device or socket is refused. "w" and "a" never create, empty or
// append to a file through a symbolic link, and "r" follows one only as the rule for folders
// others may write (below) allows. nullptr when it cannot be opened.
DosFile* file_open(const char* name, const char* mode);
int file_close(DosFile* file);                                      // 0, or -1
size_t file_read(void* buffer, size_t size, DosFile* file);         // bytes read
size_t file_write(const void* buffer, size_t size, DosFile* file);  // bytes written
int file_seek(DosFile* file, int64_t offset, int whence);           // SEEK_SET/CUR/END; 0 or -1
int64_t file_tell(DosFile* file);
void file_rewind(DosFile* file);
int file_flush(DosFile* file);       // 0, or -1
int flush_all_files();               // number flushed, -1 on a failure
int file_commit(DosFile* file);      // flushes and has the system write it to the disk; 0 or -1
int64_t file_length(DosFile* file);  // -1 on failure
int file_resize(DosFile* file, int64_t length);  // 0, or -1

// Whether `name` still leads to the file that `file` holds open: 1 yes, 0 no (it was removed, or
// another file took its place), -1 when that cannot be told.
int file_still_named(DosFile* file, const char* name);

// Replacing a file whole: the new contents go to a file made beside it, which then takes its
// place in one rename, so that the file holds either its old or its new contents at every moment.
// A new, empty file in the folder of the file `name` stands for (a link's target, when the link
// leads to a file and the rule for shared folders lets it be followed, so that the link stays),
// under an unpredictable name that no other file or link has, open for reading and writing;
// nullptr on failure. The folder is the one `name` led to the first time this run wrote or
// edited it, held open since: a link that takes the name later is never followed. It has no name
// until file_replace puts it in place (where the system makes such files), so that a run killed
// before then leaves nothing behind; files that older runs left beside `name` under the names
// this layer gives (this user's) are removed the first time a run writes `name`.
DosFile* file_create_beside(const char* name);
// Puts `file`, made by file_create_beside(name), in the place of `name`: written to the disk,
// given the owner and permissions of the regular file it replaces (a new file's when there is
// none), renamed over it, and the folder written to the disk. The stream stays open, now as
// `name`. 0, or -1 with `name` untouched; a `name` that is no regular file is never replaced.
int file_replace(DosFile* file, const char* name);
// Closes and removes a file made by file_create_beside that is not wanted after all.
void file_discard(DosFile* file);
// A file for work data, made as file_create_beside makes one, that loses its name at once: it is
// gone when it is closed, or when the program ends however it ends.
DosFile* file_create_scratch(const char* beside);

// Files in folders others may write (a group's, or a sticky one like the system's temporary
// folder): a symbolic link there is followed only when it belongs to this user or to the folder's
// owner, as the kernel's protected_symlinks rule has it (which may be off, and leaves group
// folders out); and only a regular file opens, without waiting. Every file the program writes or
// edits is opened so: open(2)'s `flags` and `mode` on `path` as the system takes it; the
// descriptor, or -1 with errno set and `why` saying it (naming a refused link and its owner, with
// errno FILE_LINK_REFUSED).
inline constexpr int FILE_LINK_REFUSED = 0x10000;
int open_to_write(const std::string& path, int flags, unsigned mode, std::string& why);
// Every link the rule refused in this process, as `why` told it, and every file that could be
// written neither anew beside itself nor in place through a copy in the user's folder of copies.
std::vector<std::string> refused_links();

int file_last_error();  // errno of the last failed operation
const char* file_error_text(int error);
