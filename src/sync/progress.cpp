#include "sync/progress.h"

namespace talvoro {
namespace {

class SilentProgress final : public Progress {
 public:
  void entry(std::size_t, std::size_t, std::string_view) override {}
  void phase(SyncPhase) override {}
  void received(std::uint64_t, std::optional<std::uint64_t>) override {}
  void transferTick() override {}
  void finish() override {}
};

}  // namespace

Progress& silentProgress() {
  static SilentProgress silent;
  return silent;
}

}  // namespace talvoro
