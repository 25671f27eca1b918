// A small file system of a test's own, mounted over a directory (needs root):
// a tmpfs of a given size, or ext4 in a sparse image file on a loop device, as
// a disk of its own would be. Unmounted when it goes away, the loop device
// freed with it. skipReason() says why it could not be mounted; it is empty
// when it was. Move-only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace talvoro::test {

class MountedDisk {
 public:
  // A tmpfs of `bytes` over `at` (created when missing).
  static MountedDisk tmpfs(const std::filesystem::path& at, std::size_t bytes);
  // ext4 in the image file `image`, sparse and `bytes` long, over `at`
  // (created when missing).
  static MountedDisk ext4Image(const std::filesystem::path& image, const std::filesystem::path& at,
                               std::size_t bytes);

  MountedDisk(MountedDisk&& other) noexcept;
  MountedDisk& operator=(MountedDisk&&) = delete;
  ~MountedDisk();

  const std::string& skipReason() const { return skipReason_; }
  const std::filesystem::path& path() const { return at_; }

 private:
  explicit MountedDisk(std::filesystem::path at) : at_(std::move(at)) {}
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string skipReason_;
};

}  // namespace talvoro::test
