// Crash consistency of the real executable: one run on the recording file
// system, then every state a power cut after any of its operations could
// leave (crash_model.h states the model), checked, and the next run started
// from each distinct one.
//
// The run updates an existing target (`old`), downloads a new one into a new
// directory (`data/new`) and fails a third (`bad`) on a digest mismatch. The
// contents are a few 32 KiB pieces long, the largest write the file system
// takes, so a file can be cut short between pieces. The check's own negative
// control must catch a lost replacement twice: in a run with every flush a
// no-op (bench/no_fsync.cpp preloaded), and in the real recording with the
// flush before the rename taken out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/crash_model.h"
#include "crash/recording.h"
#include "crash/recording_mount.h"
#include "support/digest.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using crash::CrashState;
using crash::Operation;
using test::digestOf;

constexpr std::size_t kKiB = 1024;

// Bytes that differ from those of any other seed at every offset, so that a
// cut or mixed copy is told apart.
std::string patterned(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) % 251);
  return out;
}

const std::string kOldBefore = patterned(70 * kKiB + 5, 1);
const std::string kOldPublished = patterned(100 * kKiB + 123, 2);
const std::string kNewPublished = patterned(90 * kKiB + 7, 3);
const std::string kBadBefore = patterned(40 * kKiB, 4);
const std::string kBadServed = patterned(80 * kKiB, 5);
const std::set<std::string> kTargets = {"old", "data/new", "bad"};
#ifdef CRASH_RECORDING_FS
constexpr const char* kRecordingFs = CRASH_RECORDING_FS;
#else
constexpr const char* kRecordingFs = nullptr;
#endif

constexpr const char* kBadFailure = "- bad: downloaded file sha256 mismatch: expected ";

// "missing", "0 bytes (empty)", "32768 bytes (a cut-short copy)" and the like,
// for a content that is none of `allowed`.
std::string describeContent(const std::shared_ptr<const std::string>& content,
                            const std::vector<const std::string*>& allowed) {
  if (!content) return "missing";
  std::string text = std::to_string(content->size()) + " bytes";
  if (content->empty()) return text + " (empty)";
  for (const std::string* good : allowed) {
    if (good->starts_with(*content)) return text + " (a cut-short copy)";
  }
  return text + " (mixed or foreign bytes)";
}

std::shared_ptr<const std::string> fileIn(const CrashState& state, const std::string& path) {
  auto found = state.files.find(path);
  return found == state.files.end() ? nullptr : found->second;
}

// Runs the program with `shim` preloaded.
test::RunOptions preloading(const std::string& shim) {
  test::RunOptions options;
  options.extraEnvironment = {"LD_PRELOAD=" + shim};
#if defined(__SANITIZE_ADDRESS__)
  // The shim is loaded ahead of the sanitizer's runtime, which is fine here.
  options.extraEnvironment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
  return options;
}

// What is wrong with one crash state, empty when nothing is.
std::vector<std::string> violationsOf(const CrashState& state, bool afterEndFlush) {
  std::vector<std::string> found;
  auto old = fileIn(state, "old");
  if (!old || (*old != kOldBefore && *old != kOldPublished)) {
    found.push_back("old, a replaced target, is " +
                    describeContent(old, {&kOldBefore, &kOldPublished}) +
                    ", neither its old nor its new content");
  }
  auto bad = fileIn(state, "bad");
  if (!bad || *bad != kBadBefore) {
    found.push_back("bad, never replaced, is " + describeContent(bad, {&kBadBefore}));
  }
  auto added = fileIn(state, "data/new");
  if (afterEndFlush && (!added || *added != kNewPublished)) {
    found.push_back("data/new, flushed at the end of the run, is " +
                    describeContent(added, {&kNewPublished}));
  }
  return found;
}

// What the next run must print for a target found with `content`.
std::string expectedLine(const std::string& path, const std::shared_ptr<const std::string>& content,
                         const std::string& published) {
  if (!content) return "downloaded " + path + "\n";
  return (*content == published ? "up-to-date " : "updated ") + path + "\n";
}

// Keys for states the next run cannot tell apart: every file but the run log
// by content digest, every directory. States share unchanged contents (the
// program's own bytes among them), so each content is hashed once.
class StateKeys {
 public:
  std::string keyOf(const CrashState& state) {
    std::string key;
    for (const auto& [path, content] : state.files) {
      if (path != "sync.log") key += path + "=" + digestOfShared(content) + "\n";
    }
    for (const std::string& directory : state.directories) key += directory + "/\n";
    return key;
  }

 private:
  const std::string& digestOfShared(const std::shared_ptr<const std::string>& content) {
    auto [it, added] = digests_.try_emplace(content.get());
    if (added) it->second = {content, digestOf(*content)};
    return it->second.second;
  }

  // Holding the content keeps its address from being reused by another.
  std::map<const std::string*, std::pair<std::shared_ptr<const std::string>, std::string>> digests_;
};

class CrashConsistency : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kRecordingFs == nullptr) {
      GTEST_SKIP() << "built without libfuse3 (scripts/setup installs fuse3 and libfuse3-dev)";
    }
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "FUSE is unavailable: /dev/fuse: " << std::strerror(errno);
    ::close(fd);

    auto serve = [this](const std::string& path, const std::string& body) {
      server_.server().Get(path, [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
      });
    };
    serve("/old", kOldPublished);
    serve("/old.sha256", digestOf(kOldPublished) + "\n");
    serve("/new", kNewPublished);
    serve("/new.sha256", digestOf(kNewPublished) + "\n");
    serve("/bad", kBadServed);
    serve("/bad.sha256", digestOf("what bad should have been") + "\n");
    server_.start();

    config_ = "timeout_seconds: 10\nfiles:\n";
    config_ += "  - path: old\n    url: " + server_.url("/old") + "\n";
    config_ += "  - path: data/new\n    url: " + server_.url("/new") + "\n";
    config_ += "  - path: bad\n    url: " + server_.url("/bad") + "\n";
  }

  // One run of the installed program on the recording file system, with
  // `preload` preloaded, and the model of the tree it started from.
  struct Recording {
    crash::CrashModel before;
    test::ProgramResult result;
    std::vector<Operation> operations;
  };

  Recording record(const std::string& preload, const std::string& name) {
    fs::path backing = dir_ / name / "backing", mountPoint = dir_ / name / "mount",
             log = dir_ / name / "log";
    program_ = backing / "talvoro";
    fs::create_directories(backing);
    fs::create_directories(mountPoint);
    test::installProgram(backing);
    test::writeFile(backing / "sync.yaml", config_);
    test::writeFile(backing / "old", kOldBefore);
    test::writeFile(backing / "bad", kBadBefore);
    crash::CrashModel before(backing);

    test::ProgramResult result;
    {
      crash::RecordingMount mount(kRecordingFs, backing, mountPoint, log);
      result = test::runProgram(mountPoint / "talvoro", preloading(preload));
      mount.unmount();
    }
    return {std::move(before), std::move(result), crash::readRecording(log)};
  }

  struct Replay {
    std::size_t crashPoints = 0;
    std::size_t states = 0;
    std::vector<std::string> violations;  // the first few, each with its crash point
    std::size_t violationCount = 0;
    std::map<std::string, std::size_t> violationsByTarget;
    std::map<std::string, CrashState> distinct;  // by keyOf
  };

  // Checks every state at every crash point: before the first operation and
  // after each one.
  static Replay replay(Recording recording) {
    Replay replay;
    StateKeys keys;
    bool afterEndFlush = false;
    for (std::size_t point = 0; point <= recording.operations.size(); ++point) {
      if (point > 0) {
        const Operation& op = recording.operations[point - 1];
        recording.before.apply(op);
        afterEndFlush = afterEndFlush || op.kind == Operation::Kind::syncfs;
      }
      std::string where = point == 0 ? "before the first operation"
                                     : "after operation " + std::to_string(point) + " (" +
                                           crash::describe(recording.operations[point - 1]) + ")";
      ++replay.crashPoints;
      for (CrashState& state : recording.before.crashStates(kTargets)) {
        ++replay.states;
        for (const std::string& violation : violationsOf(state, afterEndFlush)) {
          ++replay.violationsByTarget[violation.substr(0, violation.find(','))];
          if (++replay.violationCount <= 10) replay.violations.push_back(where + ": " + violation);
        }
        std::string key = keys.keyOf(state);
        replay.distinct.try_emplace(key, std::move(state));
      }
    }
    return replay;
  }

  // Lays `state` out in a fresh directory, the program linked in, runs it
  // once there and checks what it printed and left.
  void runFrom(const CrashState& state, const std::string& label) {
    SCOPED_TRACE(label);
    test::TempDir place;
    for (const std::string& directory : state.directories)
      fs::create_directories(place / directory);
    for (const auto& [path, content] : state.files) {
      if (path == "talvoro") continue;
      test::writeFile(place / path, *content);
    }
    std::error_code linkFailed;
    fs::create_hard_link(program_, place / "talvoro", linkFailed);
    if (linkFailed) test::installProgram(place.path());

    // Its own flushes are not under test here; without them it does not wait
    // on a disk that other work may keep busy.
    test::ProgramResult result = test::runProgram(place / "talvoro", preloading(NO_FSYNC_SHIM));

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, expectedLine("old", fileIn(state, "old"), kOldPublished) +
                              expectedLine("data/new", fileIn(state, "data/new"), kNewPublished));
    EXPECT_NE(result.err.find(kBadFailure), std::string::npos) << result.err;
    EXPECT_TRUE(test::readFile(place / "old") == kOldPublished);
    EXPECT_TRUE(fs::exists(place / "data/new") &&
                test::readFile(place / "data/new") == kNewPublished);
    EXPECT_TRUE(test::readFile(place / "bad") == kBadBefore);
  }

  // Skips, with the reason, when the mount cannot come up here.
  std::optional<Recording> recordOrSkip(const std::string& preload, const std::string& name) {
    try {
      return record(preload, name);
    } catch (const crash::MountUnavailable& error) {
      skipReason_ = error.what();
      return std::nullopt;
    }
  }

  test::TempDir dir_;
  std::string config_;
  std::string skipReason_;
  fs::path program_;  // the program copy of the last recording, never written to
  test::HttpServer server_;
};

std::size_t countOf(const std::vector<Operation>& operations, Operation::Kind kind) {
  std::size_t count = 0;
  for (const Operation& op : operations) count += op.kind == kind ? 1 : 0;
  return count;
}

TEST_F(CrashConsistency, EveryCrashPointLeavesWholeTargetsAndTheNextRunRepairsThem) {
  auto recording = recordOrSkip(SYNCFS_MARKER_SHIM, "run");
  if (!recording) GTEST_SKIP() << skipReason_;
  ASSERT_EQ(recording->result.exitCode, 1) << recording->result.err;
  ASSERT_EQ(recording->result.out, "updated old\ndownloaded data/new\n");
  ASSERT_NE(recording->result.err.find(kBadFailure), std::string::npos) << recording->result.err;
  // The flushes the checks rely on were seen: the replacement's, its
  // directory's and the end-of-run syncfs.
  ASSERT_EQ(countOf(recording->operations, Operation::Kind::fsync), 1u);
  ASSERT_GE(countOf(recording->operations, Operation::Kind::fsyncdir), 1u);
  ASSERT_EQ(countOf(recording->operations, Operation::Kind::syncfs), 1u);
  std::size_t operations = recording->operations.size();

  Replay replay = CrashConsistency::replay(std::move(*recording));

  for (const std::string& violation : replay.violations) ADD_FAILURE() << violation;
  EXPECT_EQ(replay.violationCount, 0u);
  std::size_t run = 0;
  for (const auto& [key, state] : replay.distinct) {
    runFrom(state, "next run " + std::to_string(++run) + " from a state holding\n" + key);
  }
  RecordProperty("operations", static_cast<int>(operations));
  RecordProperty("crash_points", static_cast<int>(replay.crashPoints));
  RecordProperty("states", static_cast<int>(replay.states));
  RecordProperty("next_runs", static_cast<int>(replay.distinct.size()));
  std::printf("%zu crash points, %zu states checked, %zu distinct states run again\n",
              replay.crashPoints, replay.states, replay.distinct.size());
}

// The negative control, two ways: the real program with every flush a no-op,
// and the real recording with only the flush before the rename taken out.
TEST_F(CrashConsistency, WithoutTheFlushBeforeTheRenameTheCheckFindsALostTarget) {
  auto unflushed = recordOrSkip(NO_FSYNC_SHIM, "unflushed");
  if (!unflushed) GTEST_SKIP() << skipReason_;
  ASSERT_EQ(unflushed->result.out, "updated old\ndownloaded data/new\n");
  ASSERT_EQ(countOf(unflushed->operations, Operation::Kind::fsync), 0u);
  Replay withoutAnyFlush = CrashConsistency::replay(std::move(*unflushed));
  EXPECT_GT(withoutAnyFlush.violationsByTarget["old"], 0u);

  auto recording = recordOrSkip(SYNCFS_MARKER_SHIM, "run");
  ASSERT_TRUE(recording) << skipReason_;
  std::erase_if(recording->operations,
                [](const Operation& op) { return op.kind == Operation::Kind::fsync; });
  Replay withoutThatFlush = CrashConsistency::replay(std::move(*recording));
  EXPECT_GT(withoutThatFlush.violationsByTarget["old"], 0u);
  EXPECT_EQ(withoutThatFlush.violationsByTarget.size(), 1u) << "only the replacement depends on it";

  for (const Replay* replay : {&withoutAnyFlush, &withoutThatFlush}) {
    std::printf("%zu violations in %zu states; first: %s\n", replay->violationCount, replay->states,
                replay->violations.empty() ? "none" : replay->violations[0].c_str());
  }
}

}  // namespace
}  // namespace talvoro
