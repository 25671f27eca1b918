#include "support/mounted_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/temp_dir.h"

namespace talvoro::test {

namespace fs = std::filesystem;

MountedDisk MountedDisk::tmpfs(const fs::path& at, std::size_t bytes) {
  MountedDisk disk(at);
  fs::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    disk.skipReason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  } else {
    disk.mounted_ = true;
  }
  return disk;
}

MountedDisk MountedDisk::ext4Image(const fs::path& image, const fs::path& at, std::size_t bytes) {
  MountedDisk disk(at);
  fs::create_directories(at);
  writeFile(image, "");
  fs::resize_file(image, bytes);
  if (std::system(("mkfs.ext4 -q -F " + image.string() + " >/dev/null 2>&1").c_str()) != 0) {
    disk.skipReason_ = "mkfs.ext4 cannot make a file system here";
  } else if (std::system(
                 ("mount -o loop " + image.string() + " " + at.string() + " >/dev/null 2>&1")
                     .c_str()) != 0) {
    disk.skipReason_ = "cannot mount an image on a loop device here";
  } else {
    disk.mounted_ = true;
  }
  return disk;
}

MountedDisk::MountedDisk(MountedDisk&& other) noexcept
    : at_(std::move(other.at_)),
      mounted_(std::exchange(other.mounted_, false)),
      skipReason_(std::move(other.skipReason_)) {}

MountedDisk::~MountedDisk() {
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);  // frees a loop device too
}

}  // namespace talvoro::test
