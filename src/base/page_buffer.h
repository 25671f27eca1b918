// A fixed-size byte buffer that starts on a page boundary, for the large
// buffers that the system copies into or out of (file reads and writes).
//
// The start matters: on some processors the kernel's copy between the page
// cache and a buffer that begins a few bytes past a page boundary, as a large
// malloc'd block does (16 bytes past one with glibc), runs at a third of its
// speed, because source and destination alias in their low address bits. At
// a page boundary the copy runs at full speed. Move-only; the bytes are left
// uninitialised.
//
// The block comes from the ordinary allocator, a page larger than asked: an
// aligned allocation of this size would be mapped and unmapped afresh each
// time, while glibc serves a repeated plain one from its heap once freed, so
// a run of many small entries pays no page faults or unmaps for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace talvoro {

inline constexpr std::size_t kPageBytes = 4096;

class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size)
      : block_(std::make_unique_for_overwrite<char[]>(size + kPageBytes - 1)),
        data_(block_.get() +
              (kPageBytes - reinterpret_cast<std::uintptr_t>(block_.get()) % kPageBytes) %
                  kPageBytes),
        size_(size) {}

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<char> span() { return {data_, size_}; }

 private:
  std::unique_ptr<char[]> block_;
  char* data_;
  std::size_t size_;
};

}  // namespace talvoro
