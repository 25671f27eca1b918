#include "sync/disk_flushes.h"

#include <utility>

namespace talvoro {
namespace {

class SystemHeldFileSystem final : public HeldFileSystem {
 public:
  explicit SystemHeldFileSystem(FileSystemFlush flush) : flush_(std::move(flush)) {}
  Status flush() override { return flush_.sync(); }

 private:
  FileSystemFlush flush_;
};

class SystemDiskFlushes final : public DiskFlushes {
 public:
  std::optional<std::uint64_t> fileSystemOf(const File& file) override {
    auto identity = file.identity();
    if (!identity) return std::nullopt;
    return identity->volume;
  }

  std::unique_ptr<HeldFileSystem> hold(const File& file, const std::string& directory) override {
    auto flush = FileSystemFlush::open(file, directory);
    if (!flush) return nullptr;
    return std::make_unique<SystemHeldFileSystem>(std::move(*flush));
  }

  Status flushFile(File& file) override { return file.sync(); }

  Result<DirectoryFlush> flushDirectory(const std::string& path) override {
    return syncDirectory(path);
  }
};

}  // namespace

DiskFlushes& systemDiskFlushes() {
  static SystemDiskFlushes flushes;
  return flushes;
}

}  // namespace talvoro
