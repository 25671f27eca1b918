// Runner::syncFile: one entry from its configured path to its reported outcome.
#include <string>

#include <fmt/format.h>

#include "base/text.h"
#include "os/console.h"
#include "os/os_error.h"
#include "sync/digest_kind.h"
#include "sync/local_digest.h"
#include "sync/runner.h"
#include "sync/target_path.h"

namespace talvoro {
namespace {

void printOutcome(std::string_view word, std::string_view path) {
  printOut(fmt::format("{} {}\n", word, path));
}

}  // namespace

Status Runner::syncFile(const FileConfig& file, std::string_view userAgent) const {
  auto targetPath = resolveTargetPath(rootDir, file.Path);
  if (!targetPath) return targetPath.error();
  // Replacing the log would send the rest of the run's records to a file
  // that no longer has a name; nothing is requested for such an entry.
  if (logFile != nullptr && logFile->isSameFile(*targetPath)) {
    return Error(fmt::format("path {} is the run log, which is never replaced", quote(file.Path)));
  }

  // What each request made for the entry carries, in one value.
  const EntryRequest request{file.URL, RequestSettings{std::string(userAgent)},
                             digestKind(DigestAlgorithm::sha256)};
  // The checksum's request is the entry's, its URL with the kind's suffix
  // (".sha256") appended as plain text, after any query or fragment the URL has.
  EntryRequest checksum = request;
  checksum.url += request.digest.suffix;
  progress->phase(SyncPhase::checksum);
  auto expectedHash = fetchExpectedHash(checksum);
  if (!expectedHash) return expectedHash.error();

  progress->phase(SyncPhase::localDigest);
  auto currentHash = fileDigest(*targetPath, request.digest.algorithm);
  if (currentHash && equalsIgnoreCaseAscii(*currentHash, *expectedHash)) {
    logf("UP-TO-DATE {}", file.Path);
    printOutcome("up-to-date", file.Path);
    return std::nullopt;
  }
  if (!currentHash && !isNotFound(currentHash.error())) {
    return Error::wrap(fmt::format("calculate local {}", request.digest.name), currentHash.error());
  }

  const std::string state = currentHash ? "updated" : "downloaded";
  if (Status error = downloadVerifiedFile(*targetPath, request, *expectedHash)) {
    return error;
  }
  logf("{} {}", toUpperAscii(state), file.Path);
  printOutcome(state, file.Path);
  return std::nullopt;
}

}  // namespace talvoro
