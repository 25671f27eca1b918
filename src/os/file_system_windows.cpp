// File-system operations on Windows hosts: the wide-character Win32 calls,
// with the program's UTF-8 texts converted at this boundary. Errors keep the
// system error code (GetLastError) and FormatMessageW's text.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/path_rules.h"
#include "os/file_system.h"
#include "os/file_system_primitives.h"
#include "os/wide_text_windows.h"

namespace talvoro {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE as an integer

// WriteFile and ReadFile take at most a DWORD per call.
constexpr std::size_t kMaxIo = 1u << 30;

Error lastError(std::string_view operation, std::string_view path) {
  return osError(operation, path, static_cast<int>(GetLastError()));
}

// A path holding a NUL byte would name another file once converted: every
// call refuses it, as the system refuses an invalid name.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool isDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Gives this file access to File's private constructor.
struct FileAccess {
  static File make(HANDLE handle, std::string path) {
    return File(reinterpret_cast<std::intptr_t>(handle), std::move(path));
  }
};

File::File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) CloseHandle(handleOf(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (isOpen()) CloseHandle(handleOf(handle_));
}

bool File::isOpen() const { return handle_ != kNoHandle; }

Status File::write(std::span<const char> data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(data.size(), kMaxIo));
    if (!WriteFile(handleOf(handle_), data.data(), size, &written, nullptr)) {
      return lastError("write", path_);
    }
    data = data.subspan(written);
  }
  return std::nullopt;
}

Result<std::size_t> File::read(std::span<char> buffer) {
  DWORD got = 0;
  const DWORD size = static_cast<DWORD>(std::min(buffer.size(), kMaxIo));
  if (!ReadFile(handleOf(handle_), buffer.data(), size, &got, nullptr)) {
    // The write end of a pipe closed: the end of the data, as on POSIX.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fail(lastError("read", path_));
  }
  return static_cast<std::size_t>(got);
}

Status File::sync() {
  if (!FlushFileBuffers(handleOf(handle_))) return lastError("sync", path_);
  return std::nullopt;
}

// Windows has no call to start writing back a range without waiting.
void File::startWriteback(std::uint64_t, std::uint64_t) {}

// Not reserved on Windows for now: the file grows as it is written.
Status File::preallocate(std::uint64_t) { return std::nullopt; }

// Windows files carry no POSIX permission bits; a new file is an ordinary,
// writable one.
Status File::setPermissions(unsigned) { return std::nullopt; }

Result<FileStatus> File::status() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(handle_), &info)) return fail(lastError("stat", path_));
  return FileStatus{
      .isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
      .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

namespace {

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.dwVolumeSerialNumber),
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

Result<FileIdentity> File::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(handle_), &info)) return fail(lastError("stat", path_));
  return identityFrom(info);
}

Status File::close() {
  HANDLE handle = handleOf(std::exchange(handle_, kNoHandle));
  if (!CloseHandle(handle)) return lastError("close", path_);
  return std::nullopt;
}

namespace {

Result<File> openWith(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags) {
  if (holdsNul(path)) return fail(osError("open", path, ERROR_INVALID_NAME));
  HANDLE handle =
      CreateFileW(toSystemPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  return FileAccess::make(handle, path);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<File> openForAppend(const std::string& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  // FILE_READ_ATTRIBUTES lets File::identity() read the file's index.
  return openWith(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

Result<File> openForReading(const std::string& path) {
  return openWith(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

// A disk file has bounded content; a console, a printer port or a pipe does
// not (GetFileType tells them apart only once open, and opening a pipe
// without a peer fails at once).
Result<File> openContentForReading(const std::string& path) {
  auto file = openForReading(path);
  if (!file) return file;
  switch (GetFileType(handleOf(file->nativeHandle()))) {
    case FILE_TYPE_DISK:
      return file;
    case FILE_TYPE_CHAR:
      return fail(Error("open " + path + ": not a regular file (character device)"));
    case FILE_TYPE_PIPE:
      return fail(Error("open " + path + ": not a regular file (pipe)"));
    default:
      return fail(Error("open " + path + ": not a regular file (unknown kind)"));
  }
}

Result<File> createExclusive(const std::string& path) {
  // FILE_SHARE_DELETE lets the console control handler remove the file while
  // it is still open for writing.
  return openWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

Error alreadyExistsError(std::string_view operation, std::string_view path) {
  return osError(operation, path, ERROR_FILE_EXISTS);
}

Result<bool> existingDirectory(const std::string& path) {
  if (holdsNul(path)) return fail(osError("mkdir", path, ERROR_INVALID_NAME));
  return isDirectory(toSystemPath(path));
}

Status createDirectory(const std::string& path) {
  const std::wstring wide = toSystemPath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return std::nullopt;
  DWORD code = GetLastError();
  // Lost a race with another creator.
  if (code == ERROR_ALREADY_EXISTS && isDirectory(wide)) return std::nullopt;
  return osError("mkdir", path, static_cast<int>(code));
}

// A drive ("C:"), which makeDirectories takes as there and never creates.
bool isVolumeName(std::string_view path) { return path.size() == 2 && path[1] == ':'; }

namespace {

// A file that any process holds open, even for a moment, cannot be replaced:
// the rename fails with one of these. Such holds are mostly brief (a virus
// scanner or an indexer looking at the file, another run that has just
// renamed its own copy there), so the rename is tried again for about a
// second before the error stands. A read-only target fails the same way, a
// second later.
constexpr int kRenameAttempts = 20;
constexpr DWORD kRenameRetryMillis = 50;

bool mayBeHeldBriefly(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

}  // namespace

Status renameReplacing(const std::string& from, const std::string& to) {
  if (holdsNul(from) || holdsNul(to)) return osError("rename", from + " " + to, ERROR_INVALID_NAME);
  const std::wstring source = toSystemPath(from);
  const std::wstring destination = toSystemPath(to);
  for (int attempt = 1;; ++attempt) {
    // The single flag: a rename within one volume, never a copy.
    if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return std::nullopt;
    }
    const DWORD code = GetLastError();
    if (!mayBeHeldBriefly(code) || attempt == kRenameAttempts) {
      return osError("rename", from + " " + to, static_cast<int>(code));
    }
    Sleep(kRenameRetryMillis);
  }
}

Status removeFile(const std::string& path) {
  if (holdsNul(path)) return osError("remove", path, ERROR_INVALID_NAME);
  if (!DeleteFileW(toSystemPath(path).c_str())) return lastError("remove", path);
  return std::nullopt;
}

Status emptyFile(const std::string& path) {
  if (holdsNul(path)) return osError("truncate", path, ERROR_INVALID_NAME);
  // The entry itself, never what a link at `path` leads to.
  HANDLE handle = CreateFileW(toSystemPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              TRUNCATE_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("truncate", path);
  CloseHandle(handle);
  return std::nullopt;
}

// Windows has no permission bits, owners or groups in POSIX terms: they stay
// 0. A symbolic link or junction is a reparse point.
Result<FileStatus> entryStatusOf(const std::string& path) {
  if (holdsNul(path)) return fail(osError("stat", path, ERROR_INVALID_NAME));
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(toSystemPath(path).c_str(), GetFileExInfoStandard, &info)) {
    return fail(lastError("stat", path));
  }
  return FileStatus{
      .isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
      .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

Result<FileIdentity> identityOf(const std::string& path) {
  if (holdsNul(path)) return fail(osError("stat", path, ERROR_INVALID_NAME));
  // No access asked for: the identity of a file another program holds is read too.
  HANDLE handle = CreateFileW(toSystemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  File owner = FileAccess::make(handle, path);
  return owner.identity();
}

unsigned defaultNewFilePermissions() { return 0666u; }

// NTFS journals the rename itself; a directory handle cannot be flushed.
Result<DirectoryFlush> syncDirectory(const std::string&) { return DirectoryFlush::done; }

namespace {

// The device of the drive that `file` lies on, "\\.\C:", read from the
// file's final path, so that a folder that is a junction or a mount point
// leads to the volume it reaches; an error when that volume has no drive
// letter (a share, a volume mounted in a folder only).
Result<std::wstring> volumeDeviceOf(const File& file, const std::string& directory) {
  HANDLE handle = handleOf(file.nativeHandle());
  std::wstring finalPath(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, finalPath.data(), static_cast<DWORD>(finalPath.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(lastError("GetFinalPathNameByHandleW", directory));
    if (length < finalPath.size()) {
      finalPath.resize(length);
      break;
    }
    finalPath.resize(length + 1);  // too short: `length` is the size needed
  }
  const std::string device = windowsVolumeDevice(fromWide(finalPath));
  if (device.empty()) return fail(osError("open volume of", directory, ERROR_NOT_SUPPORTED));
  return toWide(device);
}

// The drive holding `file`, opened for flushing: only administrators may
// open a volume for writing.
Result<File> openVolumeOf(const File& file, const std::string& directory) {
  auto device = volumeDeviceOf(file, directory);
  if (!device) return fail(device.error());
  const std::string shown = fromWide(*device);
  HANDLE handle =
      CreateFileW(device->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("open", shown));
  return FileAccess::make(handle, shown);
}

}  // namespace

// Not every volume that opens can be flushed (Wine opens its C: drive but
// cannot flush it): whether a flush can be made is told by making one.
Result<FileSystemFlush> FileSystemFlush::open(const File& fileOnIt, const std::string& directory) {
  auto volume = openVolumeOf(fileOnIt, directory);
  if (!volume) return fail(volume.error());
  if (Status error = volume->sync()) return fail(*error);
  return FileSystemFlush(std::move(*volume));
}

Status FileSystemFlush::sync() { return handle_.sync(); }

}  // namespace talvoro
