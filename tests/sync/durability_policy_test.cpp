// The durability rule over a fake of the file system's flushes: each kind of
// file crossed with each outcome of the flushes it may get, and what is
// reported at which moment. The real calls are proven by the fault-injection
// and crash tests (tests/inject/, tests/crash/).
#include "sync/durability_policy.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/disk_flushes.h"

namespace talvoro {
namespace {

enum class Outcome { done, refused, failed };

// Answers every flush as told and writes down each call, in order.
class FakeDiskFlushes final : public DiskFlushes {
 public:
  // The file system the next temporary file lies on; nothing: unknown.
  std::optional<std::uint64_t> nextFileSystem = 1;
  // refused: the file system cannot be held; failed: it is held, and its
  // flush at the end of the run fails.
  Outcome fileSystem = Outcome::done;
  // refused: the file system says the file cannot be flushed (EINVAL).
  Outcome file = Outcome::done;
  // refused: DirectoryFlush::refused.
  Outcome directory = Outcome::done;
  // Failing file systems, by identifier, where tests hold several.
  std::vector<std::uint64_t> failingFileSystems;

  std::vector<std::string> calls;
  int heldNow = 0;

  void mark(const std::string& moment) { calls.push_back(moment); }
  std::string callList() const {
    std::string list;
    for (const std::string& call : calls) list += (list.empty() ? "" : ", ") + call;
    return list;
  }

  std::optional<std::uint64_t> fileSystemOf(const File&) override { return nextFileSystem; }

  std::unique_ptr<HeldFileSystem> hold(const File&, const std::string& directory) override {
    calls.push_back("hold " + directory);
    if (fileSystem == Outcome::refused) return nullptr;
    const bool fails = fileSystem == Outcome::failed ||
                       std::find(failingFileSystems.begin(), failingFileSystems.end(),
                                 *nextFileSystem) != failingFileSystems.end();
    return std::make_unique<Held>(*this, *nextFileSystem, fails);
  }

  Status flushFile(File&) override {
    calls.push_back("flush file");
    if (file == Outcome::refused) return Error("sync temp: Invalid argument");
    if (file == Outcome::failed) return Error("sync temp: Input/output error");
    return std::nullopt;
  }

  Result<DirectoryFlush> flushDirectory(const std::string& path) override {
    calls.push_back("flush " + path);
    if (directory == Outcome::refused) return DirectoryFlush::refused;
    if (directory == Outcome::failed) return fail(Error("sync " + path + ": Input/output error"));
    return DirectoryFlush::done;
  }

 private:
  class Held final : public HeldFileSystem {
   public:
    Held(FakeDiskFlushes& owner, std::uint64_t id, bool fails)
        : owner_(owner), id_(id), fails_(fails) {
      ++owner_.heldNow;
    }
    ~Held() override { --owner_.heldNow; }
    Status flush() override {
      owner_.calls.push_back("flush file system " + std::to_string(id_));
      if (fails_) return Error("syncfs dir: Input/output error");
      return std::nullopt;
    }

   private:
    FakeDiskFlushes& owner_;
    std::uint64_t id_;
    bool fails_;
  };
};

// One download of `entry` into `directory` as download.cpp makes it, stopped
// by the first failure, as the download is; what each moment reported.
struct Reported {
  std::string beforeRename;
  std::string afterRename;
};

Reported download(DurabilityPolicy& policy, FakeDiskFlushes& flushes, const std::string& entry,
                  const std::string& directory, bool replacesExisting) {
  policy.beginEntry(entry);
  File temp;  // the fake never touches it
  DurabilityPolicy::Download download = policy.watch(temp, directory);
  Reported reported;
  if (Status error = policy.beforeRename(download, temp, replacesExisting)) {
    reported.beforeRename = error->message();
    return reported;
  }
  flushes.mark("rename");
  if (Status error = policy.afterRename(download, directory)) {
    reported.afterRename = error->message();
  }
  return reported;
}

std::string endOfRun(DurabilityPolicy& policy, FakeDiskFlushes& flushes) {
  flushes.mark("end");
  std::string reported;
  for (const FlushFailure& failure : policy.atEndOfRun()) {
    reported += failure.entry + ": " + failure.error.message() + "\n";
  }
  return reported;
}

TEST(DurabilityPolicy, EachKindOfFileAndEachFlushOutcome) {
  using enum Outcome;
  const std::string held = "hold d, ";
  struct Row {
    const char* name;
    bool replaces;
    Outcome fileSystem;
    Outcome file;
    Outcome directory;
    std::string calls;
    std::string beforeRename;
    std::string afterRename;
    std::string atEndOfRun;
  } rows[] = {
      // A replacement: flushed before its rename, its directory after it.
      {"replacement", true, done, done, done, held + "flush file, rename, flush d, end", "", "",
       ""},
      {"replacement, file flush refused", true, done, refused, done, held + "flush file, end",
       "write temp file: sync temp: Invalid argument", "", ""},
      {"replacement, file flush failed", true, done, failed, done, held + "flush file, end",
       "write temp file: sync temp: Input/output error", "", ""},
      {"replacement, directory flush refused", true, done, done, refused,
       held + "flush file, rename, flush d, end", "", "", ""},
      {"replacement, directory flush failed", true, done, done, failed,
       held + "flush file, rename, flush d, end", "", "flush to disk: sync d: Input/output error",
       ""},
      {"replacement, its file system not held", true, refused, done, done,
       held + "flush file, rename, flush d, end", "", "", ""},
      {"replacement, its file system's flush would fail", true, failed, done, done,
       held + "flush file, rename, flush d, end", "", "", ""},
      // A new file on a held file system: flushed with it, at the end of the run.
      {"new file", false, done, done, done, held + "rename, end, flush file system 1", "", "", ""},
      {"new file, file system flush failed", false, failed, done, done,
       held + "rename, end, flush file system 1", "", "",
       "e: flush to disk: syncfs dir: Input/output error\n"},
      {"new file, its own flush would fail", false, done, failed, failed,
       held + "rename, end, flush file system 1", "", "", ""},
      // A new file on a file system that cannot be held: as a replacement.
      {"new file, file system not held", false, refused, done, done,
       held + "flush file, rename, flush d, end", "", "", ""},
      {"new file not held, file flush refused", false, refused, refused, done,
       held + "flush file, end", "write temp file: sync temp: Invalid argument", "", ""},
      {"new file not held, file flush failed", false, refused, failed, done,
       held + "flush file, end", "write temp file: sync temp: Input/output error", "", ""},
      {"new file not held, directory flush refused", false, refused, done, refused,
       held + "flush file, rename, flush d, end", "", "", ""},
      {"new file not held, directory flush failed", false, refused, done, failed,
       held + "flush file, rename, flush d, end", "", "flush to disk: sync d: Input/output error",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDiskFlushes flushes;
    flushes.fileSystem = row.fileSystem;
    flushes.file = row.file;
    flushes.directory = row.directory;
    DurabilityPolicy policy(flushes);
    Reported reported = download(policy, flushes, "e", "d", row.replaces);
    const std::string atEnd = endOfRun(policy, flushes);
    EXPECT_EQ(flushes.callList(), row.calls);
    EXPECT_EQ(reported.beforeRename, row.beforeRename);
    EXPECT_EQ(reported.afterRename, row.afterRename);
    EXPECT_EQ(atEnd, row.atEndOfRun);
    EXPECT_EQ(flushes.heldNow, 0) << "every file system is let go at the end";
  }
}

// A file whose file system cannot be told is not held: it is flushed itself.
TEST(DurabilityPolicy, AFileSystemThatCannotBeToldIsNotHeld) {
  FakeDiskFlushes flushes;
  flushes.nextFileSystem = std::nullopt;
  DurabilityPolicy policy(flushes);
  Reported reported = download(policy, flushes, "e", "d", false);
  EXPECT_EQ(endOfRun(policy, flushes), "");
  EXPECT_EQ(flushes.callList(), "flush file, rename, flush d, end");
  EXPECT_EQ(reported.beforeRename + reported.afterRename, "");
}

// Each file system is held once and flushed once, however many new files it
// got; its failure fails each entry with a new file on it, in the order the
// files were put in place, and no other entry.
TEST(DurabilityPolicy, OneFlushPerFileSystemFailsEachOfItsNewFilesInOrder) {
  FakeDiskFlushes flushes;
  flushes.failingFileSystems = {1, 2};
  DurabilityPolicy policy(flushes);
  flushes.nextFileSystem = 2;
  download(policy, flushes, "first", "two", false);
  flushes.nextFileSystem = 1;
  download(policy, flushes, "second", "one", false);
  download(policy, flushes, "replaced", "one", true);
  flushes.nextFileSystem = 3;
  download(policy, flushes, "elsewhere", "three", false);
  flushes.nextFileSystem = 2;
  download(policy, flushes, "third", "two", false);

  EXPECT_EQ(endOfRun(policy, flushes),
            "first: flush to disk: syncfs dir: Input/output error\n"
            "second: flush to disk: syncfs dir: Input/output error\n"
            "third: flush to disk: syncfs dir: Input/output error\n");
  EXPECT_EQ(flushes.callList(),
            "hold two, rename, hold one, rename, flush file, rename, flush one, hold three, "
            "rename, rename, end, flush file system 1, flush file system 2, flush file system 3");
  EXPECT_EQ(flushes.heldNow, 0);
}

// A file system only replacements went to is held but not flushed at the end.
TEST(DurabilityPolicy, AFileSystemWithoutNewFilesIsNotFlushedAtTheEnd) {
  FakeDiskFlushes flushes;
  DurabilityPolicy policy(flushes);
  download(policy, flushes, "a", "d", true);
  download(policy, flushes, "b", "d", true);
  EXPECT_EQ(endOfRun(policy, flushes), "");
  EXPECT_EQ(flushes.callList(),
            "hold d, flush file, rename, flush d, flush file, rename, flush d, end");
}

// Without a run's end to come, nothing is held and every file is flushed
// before its rename.
TEST(DurabilityPolicy, WithoutAnEndOfRunEveryFileIsFlushedBeforeItsRename) {
  FakeDiskFlushes flushes;
  DurabilityPolicy policy(flushes, DurabilityPolicy::EndOfRun::never);
  download(policy, flushes, "new", "d", false);
  download(policy, flushes, "replaced", "d", true);
  EXPECT_EQ(endOfRun(policy, flushes), "");
  EXPECT_EQ(flushes.callList(), "flush file, rename, flush d, flush file, rename, flush d, end");
}

}  // namespace
}  // namespace talvoro
