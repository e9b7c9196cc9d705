#pragma once
// Files as the game's DOS names know them, on a Linux file system.
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <time.h>

enum class FileStep { Open, Create, Read, Write, Close };

// The failure code for an errno at a step: every file and device errno of the
// tool becomes a failure code here and nowhere else.
int failureCodeFor(int err, FileStep step);

// Forgets what was learnt about the current directory: its case-blind
// listing and the player file's identity.
void forgetGameDirectory();

struct OpenResult {
  int fd = -1;          // the open file, or -1
  int code = 0;         // the failure code when fd is -1 (0 with `held`)
  off_t size = 0;       // the file's length, taken when it was opened
  bool created = false; // this open made the file: it is the run's own
  bool unnamed = false; // made without a name yet: nameNewFile gives it one
  bool held = false;    // another program holds a lock on it: nothing is open
  std::string path;     // the name opened, as the directory spells it
};

// Opens for reading only, creating the file empty when it is missing (as
// root, owned by the directory's owner and group, so the game can use it).
// Only a regular file is taken; as root, a symbolic link only when it and
// the file it leads to have one owner. Its owner, bits and access ACL are
// kept for the mail files the run creates. Without `create`, a missing file
// stays missing: fd -1 and code 0.
OpenResult openForRecords(const std::string& name, bool create = true);

// What the count saw of the player file, to tell whether it changed meanwhile.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& other) const;
};
// The stamp of an open file, and of the file a name leads to now (a stamp of
// zeros when it leads nowhere).
FileStamp stampOf(int fd);
FileStamp stampOf(const std::string& path);
// Milliseconds since the file stamped last changed, by the system's clock
// (0 for a change the clock has not reached yet).
long long msSinceChange(const FileStamp& stamp);

// Opens a mail file read-write and locks it whole against every other
// writer, with both kinds of lock, until it is closed; after the locks the
// name still leads to the file. Refused (the file untouched): a symbolic
// link, anything but a regular file, a file with more than one name, the
// file the player file's name leads to now, a file without any write bit
// (read-only) or any read bit (write-only). `held` (nothing open, no lock
// kept) when another program holds a lock of either kind.
// A missing file is made without a name where the file system can (the
// block is written to it, then nameNewFile), else created empty under its
// name; either way its owner, group, bits and ACL are set before a byte is
// written: the player file's read and write bits (the owner's always) or
// its ACL, as root its owner and group too; where the directory has a
// default ACL and the player file none, that ACL stands.
OpenResult openForAppend(const std::string& name);

// Gives a file opened `unnamed` its name `name` and puts the name on disk.
// `taken` when another file got the name meanwhile (in any case), or the
// file cannot be named here after all: the file stays unnamed and the caller
// opens the name again (to append to that file, or to create it). The
// failure code, or 0.
int nameNewFile(int fd, const std::string& name, bool& taken);

// Puts what was written to the file on disk (its data, and for a file
// created under its name, the name too). The failure code, or 0.
int syncFile(int fd, bool created);

// Another process holds a lock on [start, start + length) that conflicts
// with reading (forWriting false) or writing. Length 0: to the end and beyond.
bool lockConflict(int fd, off_t start, off_t length, bool forWriting);

// Another process holds an exclusive flock(2) on the file: a writer is at
// work. Tested by taking a shared one without waiting and dropping it at once.
bool exclusiveFlockHeld(int fd);

// Another program holds a lock on the file `path` names, from `start` to
// the end, that conflicts with reading it, or an exclusive flock(2): a
// writer at work. False when the file cannot be opened.
bool writerAtWork(const std::string& path, off_t start);

// Removes a file this run created (OpenResult::created) under `name` and could
// not fill, while it is still open: only when the name still leads to it.
void removeCreatedFile(int fd, const std::string& name);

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
