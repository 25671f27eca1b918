// The direct path of the sequential writer (sequential_writer.h): on Linux,
// O_DIRECT writes from aligned buffers submitted through io_uring, falling
// back to the buffered path when they are refused (direct_writer_linux.cpp);
// nothing where the build leaves it out (direct_writer_off.cpp).
#pragma once

#include <memory>

#include "os/file_system.h"
#include "os/sequential_writer.h"

namespace talvoro {

// The direct path for `file`, which is open, empty and outlives the writer,
// or nullptr where the platform or this file cannot take it.
std::unique_ptr<SequentialWriter> makeDirectWriter(File& file);

}  // namespace talvoro
