// The file-system operations the program needs, behind one small interface.
//
// Every failure is an OS error naming the operation and path the way the
// platform reports it ("open PATH: <system message>"), with the OS code kept so
// that isNotFound() works on it. A path holding a NUL byte is refused by every
// operation as an invalid argument (EINVAL), before any system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "os/os_error.h"

namespace talvoro {

// What a file's own entry says about it; a symbolic link is not followed.
struct FileStatus {
  bool isLink = false;       // the entry is a symbolic link
  unsigned permissions = 0;  // POSIX mode bits, setuid, setgid and sticky included
  std::uint32_t owner = 0;   // user id (0 where the platform has none)
  std::uint32_t group = 0;   // group id (0 where the platform has none)
  std::uint64_t size = 0;    // length in bytes
};

// Which file a name leads to: every name and link that reaches the same file
// gives the same identity (the device and inode numbers; on Windows the
// volume's serial number and the file's index).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file, closed by the destructor (result ignored). Move-only.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const;
  const std::string& path() const { return path_; }
  // The platform's descriptor or handle, for the platform layer's own writers.
  std::intptr_t nativeHandle() const { return handle_; }

  // Writes all of `data`; "write PATH: ..." on failure.
  Status write(std::span<const char> data);
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);
  // Flushes the file's data to the storage device.
  Status sync();
  // Asks the system to start writing the given range to the device without
  // waiting for it, so that a later sync() waits only for the rest. A hint:
  // it has no result, and does nothing where the platform has no such call.
  void startWriteback(std::uint64_t offset, std::uint64_t length);
  // Reserves the disk space of the `length` bytes the file is about to
  // receive, without changing its size: a disk too small fails here, before
  // a byte is written ("allocate PATH: ..."). Where the file system cannot
  // reserve space, or the platform has no such call, the file is left as it
  // is and the result is success. A length of 0 does nothing.
  Status preallocate(std::uint64_t length);
  // The permission bits to give the file (POSIX mode bits; ignored on Windows).
  Status setPermissions(unsigned mode);
  // The open file's status; "stat PATH: ..." on failure.
  Result<FileStatus> status() const;
  // The open file's identity; "stat PATH: ..." on failure.
  Result<FileIdentity> identity() const;
  // Closes now and reports the result; the file is closed afterwards either way.
  Status close();

 private:
  friend struct FileAccess;
  File(std::intptr_t handle, std::string path);

  std::intptr_t handle_ = -1;
  std::string path_;
};

// Opens `path` write-only for appending, creating it with mode 0644 when
// missing. The open itself never waits: a FIFO without a reader fails at once.
Result<File> openForAppend(const std::string& path);
// Opens an existing file for reading.
Result<File> openForReading(const std::string& path);
// Opens an existing file for reading its content, refusing one that is, after
// links are followed, a device, a FIFO or a socket, whose reads may wait or
// never end: "open PATH: not a regular file (KIND)", with no OS code behind
// it. A directory is opened as by openForReading (its reads fail). The system
// is told that the file will be read once, front to back, so that it reads
// ahead further (a hint, where the platform takes one).
Result<File> openContentForReading(const std::string& path);
// Creates a new file, failing when the name exists already, read-write, mode 0600.
Result<File> createExclusive(const std::string& path);
// The platform's already-exists error, "OPERATION PATH: <system message>".
Error alreadyExistsError(std::string_view operation, std::string_view path);

// Reads the whole file in one go.
Result<std::string> readWholeFile(const std::string& path);

// Creates `path` and every missing parent with mode 0755; an existing directory
// is success. Failure: "mkdir PATH: ...".
Status makeDirectories(const std::string& path);

// Renames `from` over `to` in one step. Failure: "rename FROM TO: ...".
Status renameReplacing(const std::string& from, const std::string& to);

// Removes a file; the result is for callers that care (most ignore it).
Status removeFile(const std::string& path);

// Cuts the file at `path` to length 0, so that it keeps no disk space while
// a descriptor of it stays open after its name is removed. A symbolic link
// at `path` is not followed: the file it leads to is never cut. Failure:
// "truncate PATH: ...".
Status emptyFile(const std::string& path);

// The status of the entry at `path` itself, a symbolic link not followed; a
// not-found error when nothing is there.
Result<FileStatus> entryStatusOf(const std::string& path);

// The identity of the file `path` names, links followed; a not-found error
// when there is none.
Result<FileIdentity> identityOf(const std::string& path);

// The permission bits a new file gets when created with mode 0666.
unsigned defaultNewFilePermissions();

// What a flush of a directory came to.
enum class DirectoryFlush {
  done,     // the directory's entries reached the storage device
  refused,  // no flush is possible here: the file system cannot flush a
            // directory (EINVAL, ENOTSUP), or this process may not open it
            // (EACCES, EPERM: a directory it may write but not read)
};

// Flushes a directory's entries (a completed rename) to the storage device.
// Failure, when a flush that could be made failed: "open PATH: ..." or
// "sync PATH: ...".
Result<DirectoryFlush> syncDirectory(const std::string& path);

// A file system held open for one flush of everything written to it later.
// syncfs reports only the write-back errors that arose after its descriptor
// was opened, so the flush is taken from a file created before the first
// write it must cover: the descriptor is the file's own (duplicated), which
// this process can always have, where a directory it may write but not read
// cannot be opened. The flush keeps that file from being freed until it goes
// away. On Windows the flush is of the whole volume the file lies on (its
// drive's device, from the file's final path, so a folder that leads to
// another volume flushes that one): that needs a drive letter and
// administrator rights (the volume is opened for writing), and not every
// volume that opens can be flushed, so open() tries one flush. Where it
// fails, a new file must be flushed through its own handle. Move-only.
class FileSystemFlush {
 public:
  // Holds the file system of the open file `fileOnIt`, which lies in the
  // directory `directory`; messages name `directory` (on Windows the
  // volume's device). Failure: "open PATH: ..." (on Windows also the failure
  // of the trial flush).
  static Result<FileSystemFlush> open(const File& fileOnIt, const std::string& directory);

  // Flushes every file and directory of the file system to the storage
  // device, reporting write-back errors since the open. Failure: "syncfs PATH: ...".
  Status sync();

 private:
  explicit FileSystemFlush(File handle) : handle_(std::move(handle)) {}
  File handle_;
};

}  // namespace talvoro
