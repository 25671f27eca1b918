// File-system operations on Linux: POSIX calls, and Linux's own for write-back
// (sync_file_range), space reservation (fallocate) and file-system flushes (syncfs).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "os/file_system.h"
#include "os/file_system_primitives.h"

namespace talvoro {
namespace {

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// A C string ends at its first NUL, so a path holding one would name another
// file: every call refuses it, as the system refuses an invalid argument.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Retries a system call interrupted by a signal.
template <typename Call>
auto retryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

FileIdentity identityFrom(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

FileStatus statusFrom(const struct stat& info) {
  return FileStatus{
      .isLink = S_ISLNK(info.st_mode),
      .permissions = static_cast<unsigned>(info.st_mode & 07777),
      .owner = static_cast<std::uint32_t>(info.st_uid),
      .group = static_cast<std::uint32_t>(info.st_gid),
      .size = static_cast<std::uint64_t>(info.st_size),
  };
}

}  // namespace

// Gives this file access to File's private constructor.
struct FileAccess {
  static File make(int fd, std::string path) { return File(fd, std::move(path)); }
  static std::intptr_t handleOf(const File& file) { return file.handle_; }
};

File::File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(fdOf(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (isOpen()) ::close(fdOf(handle_));
}

bool File::isOpen() const { return handle_ >= 0; }

Status File::write(std::span<const char> data) {
  while (!data.empty()) {
    ssize_t written =
        retryOnInterrupt([&] { return ::write(fdOf(handle_), data.data(), data.size()); });
    if (written < 0) return osError("write", path_, errno);
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

Result<std::size_t> File::read(std::span<char> buffer) {
  ssize_t got =
      retryOnInterrupt([&] { return ::read(fdOf(handle_), buffer.data(), buffer.size()); });
  if (got < 0) return fail(osError("read", path_, errno));
  return static_cast<std::size_t>(got);
}

Status File::sync() {
  if (retryOnInterrupt([&] { return ::fsync(fdOf(handle_)); }) != 0) {
    return osError("sync", path_, errno);
  }
  return std::nullopt;
}

void File::startWriteback(std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(fdOf(handle_), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

// Linux's fallocate allocates real extents; FALLOC_FL_KEEP_SIZE leaves the
// end of the file where it is, so the file is only ever as long as what was
// written to it, whatever length was announced. Not posix_fallocate: it
// moves the end, and where the file system refuses, glibc emulates it by
// writing the whole file.
Status File::preallocate(std::uint64_t length) {
  if (length == 0) return std::nullopt;
  if (retryOnInterrupt([&] {
        return ::fallocate(fdOf(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off64_t>(length));
      }) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) return std::nullopt;
    return osError("allocate", path_, errno);
  }
  return std::nullopt;
}

Status File::setPermissions(unsigned mode) {
  if (retryOnInterrupt([&] { return ::fchmod(fdOf(handle_), static_cast<mode_t>(mode)); }) != 0) {
    return osError("chmod", path_, errno);
  }
  return std::nullopt;
}

Result<FileIdentity> File::identity() const {
  struct stat info {};
  if (::fstat(fdOf(handle_), &info) != 0) return fail(osError("stat", path_, errno));
  return identityFrom(info);
}

Result<FileStatus> File::status() const {
  struct stat info {};
  if (::fstat(fdOf(handle_), &info) != 0) return fail(osError("stat", path_, errno));
  return statusFrom(info);
}

Status File::close() {
  int fd = fdOf(std::exchange(handle_, -1));
  // close() must not be retried on EINTR: the descriptor is gone either way.
  if (::close(fd) != 0) return osError("close", path_, errno);
  return std::nullopt;
}

namespace {

Result<File> openWith(const std::string& path, int flags, mode_t mode) {
  if (holdsNul(path)) return fail(osError("open", path, EINVAL));
  int fd = retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return fail(osError("open", path, errno));
  return FileAccess::make(fd, path);
}

// Opens without waiting (a FIFO would block the open until its other end
// appears), then clears O_NONBLOCK so that reads and writes behave as usual.
Result<File> openWithoutWaiting(const std::string& path, int flags, mode_t mode) {
  auto file = openWith(path, flags | O_NONBLOCK, mode);
  if (!file) return file;
  int fd = fdOf(FileAccess::handleOf(*file));
  int current = ::fcntl(fd, F_GETFL);
  if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) < 0) {
    return fail(osError("open", path, errno));
  }
  return file;
}

// The kind of a file that has no end-bounded content, or none.
const char* nonRegularKind(mode_t mode) {
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return nullptr;
}

Error notRegular(const std::string& path, const char* kind) {
  return Error("open " + path + ": not a regular file (" + kind + ")");
}

}  // namespace

Result<File> openForAppend(const std::string& path) {
  return openWithoutWaiting(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
}

Result<File> openForReading(const std::string& path) {
  // A FIFO without a writer then reads as empty.
  return openWithoutWaiting(path, O_RDONLY, 0);
}

Result<File> openContentForReading(const std::string& path) {
  // Looked at before the open as well, since opening some devices acts on them.
  if (holdsNul(path)) return fail(osError("open", path, EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (const char* kind = nonRegularKind(info.st_mode)) return fail(notRegular(path, kind));
  }
  auto file = openForReading(path);
  if (!file) return file;
  if (::fstat(fdOf(FileAccess::handleOf(*file)), &info) != 0) {
    return fail(osError("stat", path, errno));
  }
  if (const char* kind = nonRegularKind(info.st_mode)) return fail(notRegular(path, kind));
  // Doubles Linux's read-ahead for this file: a 1 GiB check from a cold page
  // cache took half the time, at the disk's own rate; a cached one the same.
  // A hint: its result is of no interest.
  (void)::posix_fadvise(fdOf(FileAccess::handleOf(*file)), 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

Result<File> createExclusive(const std::string& path) {
  return openWith(path, O_RDWR | O_CREAT | O_EXCL, 0600);
}

Error alreadyExistsError(std::string_view operation, std::string_view path) {
  return osError(operation, path, EEXIST);
}

Result<bool> existingDirectory(const std::string& path) {
  if (holdsNul(path)) return fail(osError("mkdir", path, EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  return fail(osError("mkdir", path, ENOTDIR));
}

Status createDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return std::nullopt;
  int code = errno;
  struct stat info {};
  // Lost a race with another creator, or the name was ".." of something made above.
  if (code == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return osError("mkdir", path, code);
}

bool isVolumeName(std::string_view) { return false; }

Status renameReplacing(const std::string& from, const std::string& to) {
  if (holdsNul(from) || holdsNul(to)) return osError("rename", from + " " + to, EINVAL);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return osError("rename", from + " " + to, errno);
  }
  return std::nullopt;
}

Status removeFile(const std::string& path) {
  if (holdsNul(path)) return osError("remove", path, EINVAL);
  if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
  return std::nullopt;
}

// Through a descriptor opened without following a link: truncate(2) would
// cut whatever file a link put at `path` leads to.
Status emptyFile(const std::string& path) {
  if (holdsNul(path)) return osError("truncate", path, EINVAL);
  const int fd = retryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return osError("truncate", path, errno);
  const File owner = FileAccess::make(fd, path);
  if (retryOnInterrupt([&] { return ::ftruncate(fd, 0); }) != 0) {
    return osError("truncate", path, errno);
  }
  return std::nullopt;
}

Result<FileStatus> entryStatusOf(const std::string& path) {
  if (holdsNul(path)) return fail(osError("lstat", path, EINVAL));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(osError("lstat", path, errno));
  return statusFrom(info);
}

Result<FileIdentity> identityOf(const std::string& path) {
  if (holdsNul(path)) return fail(osError("stat", path, EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(osError("stat", path, errno));
  return identityFrom(info);
}

unsigned defaultNewFilePermissions() {
  // umask can only be read by setting it; the program has one thread, so
  // restoring it at once is safe.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

Result<DirectoryFlush> syncDirectory(const std::string& path) {
  if (holdsNul(path)) return fail(osError("open", path, EINVAL));
  int fd =
      retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    // A directory this process may write but not read: its renames stand,
    // and only the file system's own write-back makes them durable.
    if (errno == EACCES || errno == EPERM) return DirectoryFlush::refused;
    return fail(osError("open", path, errno));
  }
  File directory = FileAccess::make(fd, path);
  if (Status error = directory.sync()) {
    const int code = error->osCode();
    if (code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP) return DirectoryFlush::refused;
    return fail(*error);
  }
  return DirectoryFlush::done;
}

// syncfs needs no rights beyond a descriptor of the file system: the file's
// own, duplicated, so that it outlives the file's closing.
Result<FileSystemFlush> FileSystemFlush::open(const File& fileOnIt, const std::string& directory) {
  const int fd = ::fcntl(fdOf(fileOnIt.nativeHandle()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(osError("open", directory, errno));
  return FileSystemFlush(FileAccess::make(fd, directory));
}

Status FileSystemFlush::sync() {
  if (::syncfs(fdOf(handle_.nativeHandle())) != 0) {
    return osError("syncfs", handle_.path(), errno);
  }
  return std::nullopt;
}

}  // namespace talvoro
