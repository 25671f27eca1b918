// Runner::downloadVerifiedFile: stream into a temporary file beside the
// target, hash in the same pass, and rename over the target only on a match.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "base/text.h"
#include "base/url.h"
#include "os/digest.h"
#include "os/file_system.h"
#include "os/host_path_rules.h"
#include "os/os_error.h"
#include "os/sequential_writer.h"
#include "sync/digest_kind.h"
#include "sync/durability_policy.h"
#include "sync/runner.h"
#include "sync/temp_file.h"

namespace talvoro {
namespace {

constexpr std::uint64_t kPreallocateFrom = kDirectWriteThreshold;

// Receives the download: on a 200 head it creates the target's directory and
// the temporary file, which it shows the durability policy before the first
// byte is written, then writes every chunk to that file and the digest.
class DownloadSink final : public ResponseHandler {
 public:
  DownloadSink(const std::string& targetPath, DigestAlgorithm algorithm, Progress& progress,
               DurabilityPolicy& durability)
      : rules_(hostPathRules()),
        dir_(rules_.dir(targetPath)),
        base_(rules_.base(targetPath)),
        progress_(progress),
        durability_(durability),
        digest_(algorithm) {}

  bool onResponse(const ResponseHead& head) override {
    if (head.statusCode != 200) return false;  // nothing is created for a failed status
    if (Status error = makeDirectories(dir_)) {
      setupError_ = Error::wrap("create target directory", *error);
      return false;
    }
    auto file =
        createTempFile(rules_, dir_, tempNamePattern(base_, rules_.nameLimit()), seededRandomU32());
    if (!file) {
      setupError_ = Error::wrap("create temp file", file.error());
      return false;
    }
    temp_.emplace(std::move(*file));
    download_ = durability_.watch(temp_->file(), dir_);
    // A large announced length is reserved at once: a disk too small fails
    // the entry before the body arrives, and direct writes go to extents
    // that exist already. The length frames the body (the client announces
    // none for a transfer-coded one) and the client fails a body that ends
    // short of it; the reservation leaves the file's size alone all the same.
    // Small bodies are left alone: there the extra call cost time (many
    // small entries) and bought nothing.
    if (head.bodyLength && *head.bodyLength >= kPreallocateFrom) {
      if (Status error = temp_->file().preallocate(*head.bodyLength)) {
        setupError_ = Error::wrap("write temp file", *error);
        return false;
      }
    }
    writer_ = makeSequentialWriter(temp_->file(), head.bodyLength);
    total_ = head.bodyLength;
    progress_.received(0, total_);  // the download shows from its head on
    return true;
  }

  void onTick() override { progress_.transferTick(); }

  Status onBody(std::span<const char> chunk) override {
    // Each chunk is hashed while it is hot, before the writer takes it.
    if (Status error = digest_.update(chunk)) return error;
    received_ += chunk.size();
    progress_.received(received_, total_);
    return writer_->append(chunk);
  }

  // Writes what is left; called once after the last chunk.
  Status finish() { return writer_->finish(); }

  const Status& setupError() const { return setupError_; }
  // Present once onResponse created it.
  std::optional<TempFile>& temp() { return temp_; }
  Result<std::string> finishHex() { return digest_.finishHex(); }
  // Bytes received, hashed and handed to the writer.
  std::uint64_t received() const { return received_; }
  const std::string& dir() const { return dir_; }
  // The download as the durability policy knows it, from before its first write.
  DurabilityPolicy::Download& download() { return download_; }

 private:
  const PathRules& rules_;
  std::string dir_;
  std::string base_;
  Progress& progress_;
  DurabilityPolicy& durability_;
  DurabilityPolicy::Download download_;
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  Status setupError_;
  std::optional<TempFile> temp_;
  // Declared after temp_ so it goes first: it may still wait for its writes.
  std::unique_ptr<SequentialWriter> writer_;
  Digest digest_;
};

// What the replacement needs before its rename: its permission bits, and
// whether it replaces a target (which the durability policy asks).
struct Replacement {
  unsigned permissions;
  bool replacesExisting;
};

constexpr unsigned kSetIdBits = 06000;  // setuid and setgid

// The replaced file's bits, read from the target's own entry: a link there
// says nothing of the file it points to, and counts as no file (a new file's
// bits). Setuid and setgid go with the owner and group that were given them:
// when the replacement belongs to another user or group they are dropped, or
// an update run by root would turn a user's setuid file into a setuid-root copy
// of whatever the server sent. `own` is the replacement's status.
Replacement replacementFor(const std::string& targetPath, const FileStatus& own) {
  auto target = entryStatusOf(targetPath);
  if (!target) {
    // A target that cannot be inspected for another reason is treated as one
    // that exists: flushed first; if something is really wrong, the rename says so.
    return {defaultNewFilePermissions(), !isNotFound(target.error())};
  }
  if (target->isLink) return {defaultNewFilePermissions(), true};
  unsigned permissions = target->permissions;
  if (own.owner != target->owner || own.group != target->group) {
    permissions &= ~kSetIdBits;
  }
  return {permissions, true};
}

// Receives the body into the sink's temporary file, every byte written.
Status receive(HttpClient& client, const Url& url, const RequestSettings& settings,
               DownloadSink& sink) {
  // The client closes the response body before it returns, on every path.
  auto head = client.get(url, settings, sink);
  if (!head) {
    if (head.error().stage == SendFailure::Stage::send) {
      return Error::wrap("download file", head.error().error);
    }
    return Error::wrap("write temp file", head.error().error);
  }
  if (head->statusCode != 200) {
    return Error("download file: unexpected status " + head->statusText);
  }
  if (sink.setupError()) return *sink.setupError();
  if (Status error = sink.finish()) return Error::wrap("write temp file", *error);
  return std::nullopt;
}

// Closes a temporary file whose digest is not the published one; its guard
// then removes it.
Status reject(DownloadSink& sink, const DigestKind& kind, std::string_view expectedHash,
              const std::string& actualHash) {
  if (Status error = sink.temp()->file().close()) return Error::wrap("close temp file", *error);
  return Error(fmt::format("downloaded file {} mismatch: expected {} got {}", kind.name,
                           expectedHash, actualHash));
}

// The file must hold exactly the bytes that were hashed, whatever the writer
// did with the announced length: a file longer or shorter than them is not
// the published one, though its digest was.
Status checkSize(const File& temp, const FileStatus& status, std::uint64_t received) {
  if (status.size == received) return std::nullopt;
  return Error("check size of " + temp.path() + ": the file holds " + std::to_string(status.size) +
               " bytes, not the " + std::to_string(received) + " received");
}

// Puts a verified temporary file in the target's place. The file stays 0600
// while it is written; it takes its final bits, and reaches the disk, only
// once it is known to be the right content.
Status install(DownloadSink& sink, const std::string& targetPath, DurabilityPolicy& durability,
               Progress& progress) {
  File& temp = sink.temp()->file();
  auto own = temp.status();
  if (!own) return Error::wrap("write temp file", own.error());
  if (Status error = checkSize(temp, *own, sink.received())) {
    return Error::wrap("write temp file", *error);
  }
  Replacement replacement = replacementFor(targetPath, *own);
  progress.phase(SyncPhase::replace);
  if (Status error = temp.setPermissions(replacement.permissions)) {
    return Error::wrap("write temp file", *error);
  }
  if (Status error = durability.beforeRename(sink.download(), temp, replacement.replacesExisting)) {
    return error;
  }
  if (Status error = temp.close()) return Error::wrap("close temp file", *error);

  // From here on the name is the target's: the guard lets go of it.
  if (Status error = sink.temp()->renameOver(targetPath)) {
    return Error::wrap("replace target file", *error);
  }
  return durability.afterRename(sink.download(), sink.dir());
}

}  // namespace

Status Runner::downloadVerifiedFile(const std::string& targetPath, const EntryRequest& entry,
                                    std::string_view expectedHash) const {
  auto url = parseUrl(entry.url);
  if (!url) return Error::wrap("build download request", url.error());

  progress->phase(SyncPhase::download);
  DownloadSink sink(targetPath, entry.digest.algorithm, *progress, *durability);
  if (Status error = receive(*client, *url, entry.settings, sink)) return error;
  Result<std::string> digest = sink.finishHex();
  if (!digest) return Error::wrap("write temp file", digest.error());
  if (!equalsIgnoreCaseAscii(*digest, expectedHash)) {
    return reject(sink, entry.digest, expectedHash, *digest);
  }
  return install(sink, targetPath, *durability, *progress);
}

}  // namespace talvoro
