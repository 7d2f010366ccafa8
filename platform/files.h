// DOS buffered file streams, with 64-bit offsets. Relative names are taken from DOS's current
// directory. Every operation reports failure as the C library does; file_last_error() then tells
// the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosFile;

// Modes "r", "w", "r+b", "wb" and the other fopen modes; nullptr when it cannot be opened.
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
// Reads up to size - 1 bytes, stopping after a line feed; nullptr at the end of the file.
char* file_read_line(char* buffer, int size, DosFile* file);
int file_remove(const char* name);
int file_rename(const char* from, const char* to);

int file_last_error();  // errno of the last failed operation
const char* file_error_text(int error);
