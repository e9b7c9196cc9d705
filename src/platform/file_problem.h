#pragma once
// What stands in the way of writing to a file of the game directory, looked
// at after a failure, so the sysop can be told what to fix.
#include <string>

enum class FileProblem {
  Unknown,             // nothing seen that explains it
  Missing,             // neither as written nor in another case
  NotPlainFile,        // a directory, FIFO, socket or device
  SymbolicLink,
  DanglingLink,        // a symbolic link that leads nowhere
  SecondName,          // a hard link: the file has another name too
  ReadOnly,            // no write bit at all
  WriteOnly,           // no read bit at all
  Held,                // another program holds a lock on it
  ReadOnlyFileSystem,
  DirectoryNotWritable,   // a missing file cannot be created
  DirectoryNotListable,   // a missing name may exist in another case
};

// Looks at `name` (or its entry in another case, whose name `entry` gets) in
// the current directory.
FileProblem inspectFile(const std::string& name, std::string& entry);
