// A build without the direct write path: every download goes through the
// page cache.
#include "os/direct_writer.h"

namespace talvoro {

std::unique_ptr<SequentialWriter> makeDirectWriter(File&) { return nullptr; }

}  // namespace talvoro
