#pragma once
// Files as the game's DOS names know them, on a Linux file system.
#include <cstddef>
#include <string>
#include <sys/types.h>

enum class FileStep { Open, Create, Read, Write, Close };

// The failure code for an errno at a step: every file and device errno of the
// tool becomes a failure code here and nowhere else.
int failureCodeFor(int err, FileStep step);

// Forgets what was learnt about the current directory: its case-blind
// listing and the player file's identity.
void forgetGameDirectory();

struct OpenResult {
  int fd = -1;          // the open file, or -1
  int code = 0;         // the failure code when fd is -1
  off_t size = 0;       // the file's length, taken when it was opened
  bool created = false; // this open made the file: it is the run's own
};

// Opens for reading only, creating the file empty when it is missing (as
// root, owned by the directory's owner and group, so the game can use it).
// Only a regular file is taken. Its identity and owner are kept: no mail file
// may be it, and the mail files the run creates are given its owner.
// Without `create`, a missing file stays missing: fd -1 and code 0.
OpenResult openForRecords(const std::string& name, bool create = true);

// Opens a mail file read-write, creating it empty when it is missing (as
// root, with the player file's owner, group, and read and write bits), and
// locks it whole against every other writer, with both kinds of lock, until
// it is closed. Refused (the file untouched): a symbolic link, anything but a
// regular file, a file with more than one name, the player file, a file
// without any write bit (read-only) or any read bit (write-only).
OpenResult openForAppend(const std::string& name);

// Another process holds a lock on [start, start + length) that conflicts
// with reading (forWriting false) or writing. Length 0: to the end and beyond.
bool lockConflict(int fd, off_t start, off_t length, bool forWriting);

// Another process holds an exclusive flock(2) on the file: a writer is at
// work. Tested by taking a shared one without waiting and dropping it at once.
bool exclusiveFlockHeld(int fd);

// Removes a file this run created (OpenResult::created) under `name` and could
// not fill, while it is still open: only when the name still leads to it.
void removeCreatedFile(int fd, const std::string& name);

// Once any file was written to: puts everything written on disk (the game
// directory's whole file system, in one call). The failure code, or 0.
int syncWrittenFiles();
// The same from a signal handler that ends the run at once (nothing to report).
void syncWrittenFilesInHandler();

// Reads exactly `length` bytes at `offset` unless the file ends first; the
// number read, or -1 with errno.
ssize_t readAt(int fd, void* buffer, size_t length, off_t offset);

// Writes all of `length` bytes at `offset`; the number written before a
// failure (errno set; ENOSPC when the disk took no more without saying why).
size_t writeAt(int fd, const void* buffer, size_t length, off_t offset);

// Closes a descriptor when it goes out of scope (a failure ends a phase at once).
struct FileHandle {
  int fd = -1;
  FileHandle() = default;
  explicit FileHandle(int f) : fd(f) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  // Closes now; the failure code of the close, or 0.
  int close();
};
