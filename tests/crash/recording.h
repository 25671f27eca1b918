// The operations the recording file system logged, read back in order.
//
// The log holds one record a line, fields separated by tabs; paths are those
// seen on the mount ("/a/b"), with '%', tab and line feed written as %25, %09
// and %0A. Inodes are the backing files' own.
//
//   create PATH INODE        a new file, created empty
//   mkdir PATH INODE         a new directory
//   unlink PATH | rmdir PATH
//   rename FROM TO           replacing TO when it exists
//   write INODE OFFSET LENGTH, then the LENGTH bytes written, raw
//   truncate INODE SIZE
//   fsync INODE              fsync or fdatasync of a file
//   fsyncdir PATH            fsync of a directory
//   syncfs PATH              a completed syncfs on the file system
//   refused INODE OFFSET     a direct write the file system refused (EINVAL);
//                            nothing changed
//   failed INODE OFFSET      a write the file system failed (EIO); nothing
//                            changed
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoro::crash {

struct Operation {
  enum class Kind {
    create,
    mkdir,
    unlink,
    rmdir,
    rename,
    write,
    truncate,
    fsync,
    fsyncdir,
    syncfs,
    refused,
    failed
  };
  Kind kind = Kind::create;
  std::string path;          // every kind that names a path; rename: the old name
  std::string newPath;       // rename: the new name
  std::uint64_t inode = 0;   // create, mkdir, write, truncate, fsync, refused, failed
  std::uint64_t offset = 0;  // write, refused, failed: where the bytes go; truncate: the new size
  std::string data;          // write: the bytes
};

// Reads a whole log; throws std::runtime_error naming the record that does
// not parse.
std::vector<Operation> readRecording(const std::filesystem::path& log);

// One line for messages: "write 32768 bytes at 65536 to inode 12", "rename /a.1.tmp /a".
std::string describe(const Operation& operation);

}  // namespace talvoro::crash
