// Placeholder until this part is built.
#include "sync/sha256.h"

namespace talvoro {
Sha256::Sha256() : context_(nullptr) {}
Sha256::~Sha256() = default;
void Sha256::update(std::span<const char>) {}
std::string Sha256::finishHex() { return {}; }
Result<std::string> fileSHA256(const std::string&) { return fail(Error("not built")); }
}  // namespace talvoro
