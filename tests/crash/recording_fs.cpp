// A pass-through FUSE file system for the crash-consistency test: every
// operation goes to a backing directory, and every one that changes what a
// power cut could leave is recorded, in the order served, in a log (format in
// recording.h): creates, mkdirs, unlinks, rmdirs, renames, writes with their
// bytes, truncates, file and directory flushes, and the syncfs marker.
//
//   crash_recording_fs [--max-write BYTES] [--refuse-direct-from N]
//                      [--fail-write-at N] BACKING_DIR LOG_FILE MOUNT_POINT
//
// It serves in the foreground on one thread (so the log order is the order the
// kernel sent the requests in) until the mount point is unmounted, and writes
// through (no write-back cache), in pieces of at most --max-write bytes (32 KiB
// unless told; at most 1 MiB), so that one large write() of the program
// arrives as several recorded writes. With --refuse-direct-from N, the Nth
// write made with O_DIRECT and every later one fail with EINVAL, as a file
// system that takes direct I/O only for some writes would refuse them, and are
// recorded as refused; writes without O_DIRECT go through. With
// --fail-write-at N, the Nth write served, direct or not, fails with EIO, as
// a failing disk answers, and is recorded as failed. Operations
// outside what the test needs (hard and symbolic links, ownership, extended
// attributes, exchanging renames) are refused rather than passed through
// unrecorded.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash/syncfs_marker.h"

namespace {

int backingFd = -1;
std::FILE* logFile = nullptr;
unsigned maxWrite = 32 * 1024;
unsigned long long refuseDirectFrom = 0;  // 0: never
unsigned long long directWrites = 0;
unsigned long long failWriteAt = 0;  // 0: none
unsigned long long writes = 0;

// The path below the backing directory: "/a/b" -> "a/b", "/" -> ".".
std::string relative(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? std::string(".") : std::string(path);
}

std::string escaped(const char* path) {
  std::string out;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '%' || *c == '\t' || *c == '\n') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(*c));
      out += code;
    } else {
      out += *c;
    }
  }
  return out;
}

void record(const std::string& line) {
  std::fputs(line.c_str(), logFile);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

unsigned long long inodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<unsigned long long>(info.st_ino) : 0;
}

unsigned long long inodeAt(const char* path) {
  struct stat info {};
  return ::fstatat(backingFd, relative(path).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             ? static_cast<unsigned long long>(info.st_ino)
             : 0;
}

int fdOf(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

int failed() { return -errno; }

void* serveInit(fuse_conn_info* conn, fuse_config* config) {
  conn->max_write = maxWrite;
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  // An unlinked file that is still open is removed at once, not renamed to a
  // hidden name behind the log's back.
  config->hard_remove = 1;
  config->use_ino = 1;
  return nullptr;
}

int serveGetattr(const char* path, struct stat* info, fuse_file_info* fi) {
  if (fi == nullptr && path == nullptr) return -ENOENT;  // an unlinked file, no longer open
  int result = fi != nullptr
                   ? ::fstat(fdOf(fi), info)
                   : ::fstatat(backingFd, relative(path).c_str(), info, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : failed();
}

int serveAccess(const char* path, int mode) {
  return ::faccessat(backingFd, relative(path).c_str(), mode, 0) == 0 ? 0 : failed();
}

int serveReadlink(const char* path, char* buffer, size_t size) {
  ssize_t length = ::readlinkat(backingFd, relative(path).c_str(), buffer, size - 1);
  if (length < 0) return failed();
  buffer[length] = '\0';
  return 0;
}

int serveOpendir(const char* path, fuse_file_info* fi) {
  int fd = ::openat(backingFd, relative(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return failed();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int code = errno;
    ::close(fd);
    return -code;
  }
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

DIR* dirOf(const fuse_file_info* fi) { return reinterpret_cast<DIR*>(fi->fh); }

int serveReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
                 fuse_readdir_flags) {
  DIR* dir = dirOf(fi);
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    struct stat info {};
    info.st_ino = entry->d_ino;
    info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int serveReleasedir(const char*, fuse_file_info* fi) {
  ::closedir(dirOf(fi));
  return 0;
}

int serveFsyncdir(const char* path, int, fuse_file_info* fi) {
  if (::fsync(::dirfd(dirOf(fi))) != 0) return failed();
  record("fsyncdir\t" + escaped(path));
  return 0;
}

int serveMkdir(const char* path, mode_t mode) {
  if (::mkdirat(backingFd, relative(path).c_str(), mode) != 0) return failed();
  record("mkdir\t" + escaped(path) + "\t" + std::to_string(inodeAt(path)));
  return 0;
}

int serveUnlink(const char* path) {
  if (::unlinkat(backingFd, relative(path).c_str(), 0) != 0) return failed();
  record("unlink\t" + escaped(path));
  return 0;
}

int serveRmdir(const char* path) {
  if (::unlinkat(backingFd, relative(path).c_str(), AT_REMOVEDIR) != 0) return failed();
  record("rmdir\t" + escaped(path));
  return 0;
}

int serveRename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;  // exchanges and no-replace renames are not modelled
  if (::renameat(backingFd, relative(from).c_str(), backingFd, relative(to).c_str()) != 0) {
    return failed();
  }
  record("rename\t" + escaped(from) + "\t" + escaped(to));
  return 0;
}

int serveChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  int result = fi != nullptr ? ::fchmod(fdOf(fi), mode)
                             : ::fchmodat(backingFd, relative(path).c_str(), mode, 0);
  return result == 0 ? 0 : failed();
}

int serveTruncate(const char* path, off_t size, fuse_file_info* fi) {
  int fd = fi != nullptr ? fdOf(fi) : ::openat(backingFd, relative(path).c_str(), O_WRONLY);
  if (fd < 0) return failed();
  int result = ::ftruncate(fd, size);
  int code = errno;
  unsigned long long inode = inodeOf(fd);
  if (fi == nullptr) ::close(fd);
  if (result != 0) return -code;
  record("truncate\t" + std::to_string(inode) + "\t" + std::to_string(size));
  return 0;
}

int serveUtimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  int result = fi != nullptr
                   ? ::futimens(fdOf(fi), times)
                   : ::utimensat(backingFd, relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : failed();
}

// The kernel computes append offsets itself, and has already aligned or
// buffered direct I/O; the backing descriptor writes where and what it is told.
int backingFlags(int flags) { return flags & ~(O_APPEND | O_DIRECT); }

int serveOpen(const char* path, fuse_file_info* fi) {
  int fd = ::openat(backingFd, relative(path).c_str(), backingFlags(fi->flags) & ~O_CREAT);
  if (fd < 0) return failed();
  fi->fh = static_cast<uint64_t>(fd);
  if ((fi->flags & O_TRUNC) != 0 && (fi->flags & O_ACCMODE) != O_RDONLY) {
    record("truncate\t" + std::to_string(inodeOf(fd)) + "\t0");
  }
  return 0;
}

int serveCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  std::string name = relative(path);
  int fd = ::openat(backingFd, name.c_str(), backingFlags(fi->flags) | O_CREAT | O_EXCL, mode);
  if (fd < 0 && errno == EEXIST && (fi->flags & O_EXCL) == 0) return serveOpen(path, fi);
  if (fd < 0) return failed();
  fi->fh = static_cast<uint64_t>(fd);
  record("create\t" + escaped(path) + "\t" + std::to_string(inodeOf(fd)));
  return 0;
}

int serveRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  ssize_t got = ::pread(fdOf(fi), buffer, size, offset);
  return got < 0 ? failed() : static_cast<int>(got);
}

int serveWrite(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  if (++writes == failWriteAt) {
    record("failed\t" + std::to_string(inodeOf(fdOf(fi))) + "\t" + std::to_string(offset));
    return -EIO;
  }
  if ((fi->flags & O_DIRECT) != 0 && refuseDirectFrom != 0 && ++directWrites >= refuseDirectFrom) {
    record("refused\t" + std::to_string(inodeOf(fdOf(fi))) + "\t" + std::to_string(offset));
    return -EINVAL;
  }
  ssize_t written = ::pwrite(fdOf(fi), data, size, offset);
  if (written < 0) return failed();
  record("write\t" + std::to_string(inodeOf(fdOf(fi))) + "\t" + std::to_string(offset) + "\t" +
         std::to_string(written));
  std::fwrite(data, 1, static_cast<size_t>(written), logFile);
  std::fflush(logFile);
  return static_cast<int>(written);
}

int serveStatfs(const char*, struct statvfs* info) {
  return ::fstatvfs(backingFd, info) == 0 ? 0 : failed();
}

int serveFlush(const char*, fuse_file_info*) { return 0; }

int serveRelease(const char*, fuse_file_info* fi) {
  ::close(fdOf(fi));
  return 0;
}

int serveFsync(const char*, int dataOnly, fuse_file_info* fi) {
  int result = dataOnly != 0 ? ::fdatasync(fdOf(fi)) : ::fsync(fdOf(fi));
  if (result != 0) return failed();
  record("fsync\t" + std::to_string(inodeOf(fdOf(fi))));
  return 0;
}

// No attributes are stored; the marker is recorded as a completed syncfs.
int serveGetxattr(const char* path, const char* name, char*, size_t) {
  if (std::strcmp(name, talvoro::crash::kSyncfsMarker) == 0) {
    record("syncfs\t" + escaped(path != nullptr ? path : "/"));
  }
  return -ENODATA;
}

int serveListxattr(const char*, char*, size_t) { return 0; }

}  // namespace

// Reads the options before the three operands; false on a bad one.
bool readOptions(int& argc, char**& argv) {
  while (argc >= 3 && std::strncmp(argv[1], "--", 2) == 0) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') return false;
    if (std::strcmp(argv[1], "--max-write") == 0 && value >= 4096 && value <= 1024 * 1024) {
      maxWrite = static_cast<unsigned>(value);
    } else if (std::strcmp(argv[1], "--refuse-direct-from") == 0 && value > 0) {
      refuseDirectFrom = value;
    } else if (std::strcmp(argv[1], "--fail-write-at") == 0 && value > 0) {
      failWriteAt = value;
    } else {
      return false;
    }
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  return argc == 4;
}

int main(int argc, char** argv) {
  if (!readOptions(argc, argv)) {
    std::fprintf(stderr,
                 "usage: %s [--max-write BYTES] [--refuse-direct-from N] [--fail-write-at N] "
                 "BACKING_DIR LOG_FILE MOUNT_POINT\n",
                 argv[0]);
    return 2;
  }
  backingFd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (backingFd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  logFile = std::fopen(argv[2], "we");
  if (logFile == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  ::umask(0);  // the modes asked for reach the backing files as they are

  fuse_operations operations{};
  operations.getattr = serveGetattr;
  operations.readlink = serveReadlink;
  operations.mkdir = serveMkdir;
  operations.unlink = serveUnlink;
  operations.rmdir = serveRmdir;
  operations.rename = serveRename;
  operations.chmod = serveChmod;
  operations.truncate = serveTruncate;
  operations.open = serveOpen;
  operations.read = serveRead;
  operations.write = serveWrite;
  operations.statfs = serveStatfs;
  operations.flush = serveFlush;
  operations.release = serveRelease;
  operations.fsync = serveFsync;
  operations.getxattr = serveGetxattr;
  operations.listxattr = serveListxattr;
  operations.opendir = serveOpendir;
  operations.readdir = serveReaddir;
  operations.releasedir = serveReleasedir;
  operations.fsyncdir = serveFsyncdir;
  operations.init = serveInit;
  operations.access = serveAccess;
  operations.create = serveCreate;
  operations.utimens = serveUtimens;

  char program[] = "crash_recording_fs";
  char foreground[] = "-f";
  char oneThread[] = "-s";
  char options[] = "-o";
  char optionList[] = "fsname=crash-recording,subtype=crash-recording";
  char* fuseArgs[] = {program, foreground, oneThread, options, optionList, argv[3], nullptr};
  int result = fuse_main(6, fuseArgs, &operations, nullptr);
  std::fclose(logFile);
  return result;
}
