// Crash consistency of the real executable: one run on the recording file
// system, then every state a power cut after any of its operations could
// leave (crash_model.h states the model), checked, and the next run started
// from each distinct one.
//
// The run updates an existing target (`old`), downloads a new one into a new
// directory (`data/new`) and fails a third (`bad`) on a digest mismatch. It is
// checked on each write path of the program:
//   - buffered: contents a few 32 KiB pieces long, the largest write the file
//     system takes there, so a file can be cut short between pieces;
//   - direct: bodies past the direct-write threshold, the file system taking
//     1 MiB pieces, so that each of the writer's buffers is one recorded write
//     and its padded last one and the cut to size are seen too;
//   - direct, refused in flight: the same, with the file system refusing
//     direct writes from the third on, so the writer falls back to buffered
//     writes with several of its writes refused while in flight.
// The check's own negative control must catch a lost replacement: in each
// recording with the flush before the rename taken out, and in a run with
// every flush a no-op (bench/no_fsync.cpp preloaded).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/crash_model.h"
#include "crash/recording.h"
#include "crash/recording_mount.h"
#include "os/sequential_writer.h"
#include "support/digest.h"
#include "support/program.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using crash::CrashState;
using crash::Operation;
using test::digestOf;

using test::kKiB;
using test::kMiB;
using test::patternedBytes;

// What the targets hold before the run and what the server sends.
struct Contents {
  std::string oldBefore, oldPublished, newPublished, badBefore, badServed;
};

const Contents& smallContents() {
  static const Contents contents = {
      patternedBytes(70 * kKiB + 5, 1), patternedBytes(100 * kKiB + 123, 2),
      patternedBytes(90 * kKiB + 7, 3), patternedBytes(40 * kKiB, 4), patternedBytes(80 * kKiB, 5)};
  return contents;
}

// Every download past the direct-write threshold, with an unaligned tail.
const Contents& largeContents() {
  static const Contents contents = {
      patternedBytes(70 * kKiB + 5, 1), patternedBytes(9 * kMiB + 123, 2),
      patternedBytes(kDirectWriteThreshold + 7, 3), patternedBytes(40 * kKiB, 4),
      patternedBytes(kDirectWriteThreshold + 5000, 5)};
  return contents;
}

enum class WritePathSeen { buffered, direct, directRefused };

struct Scenario {
  const char* name;
  const Contents& (*contents)();
  crash::MountOptions mount;
  WritePathSeen writes;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario kScenarios[] = {
    {"Buffered", smallContents, {32 * kKiB, 0}, WritePathSeen::buffered},
    {"Direct", largeContents, {1024 * kKiB, 0}, WritePathSeen::direct},
    {"DirectRefusedInFlight", largeContents, {1024 * kKiB, 3}, WritePathSeen::directRefused},
};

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

// Digests of the contents in crash states, each content hashed once: states
// share unchanged contents (the program's own bytes among them). Holding a
// content keeps its address from being reused by another.
class ContentDigests {
 public:
  const std::string& of(const std::shared_ptr<const std::string>& content) {
    auto [it, added] = digests_.try_emplace(content.get());
    if (added) it->second = {content, digestOf(*content)};
    return it->second.second;
  }

 private:
  std::map<const std::string*, std::pair<std::shared_ptr<const std::string>, std::string>> digests_;
};

// Keys for states the next run cannot tell apart: every directory, every
// file but the run log by content digest, but temporary files left by the
// crash by name alone: the program creates its own under fresh names and
// never opens another's, so what they hold cannot change what it does.
std::string keyOf(const CrashState& state, ContentDigests& digests) {
  std::string key;
  for (const auto& [path, content] : state.files) {
    if (path == "sync.log") continue;
    bool temporary = !kTargets.contains(path) && path.ends_with(".tmp");
    key += temporary ? path + "\n" : path + "=" + digests.of(content) + "\n";
  }
  for (const std::string& directory : state.directories) key += directory + "/\n";
  return key;
}

// What is wrong with one crash state, empty when nothing is.
class StateCheck {
 public:
  explicit StateCheck(const Contents& contents)
      : contents_(contents),
        oldBefore_(digestOf(contents.oldBefore)),
        oldPublished_(digestOf(contents.oldPublished)),
        newPublished_(digestOf(contents.newPublished)),
        badBefore_(digestOf(contents.badBefore)) {}

  std::vector<std::string> violationsOf(const CrashState& state, bool afterEndFlush,
                                        ContentDigests& digests) const {
    std::vector<std::string> found;
    auto is = [&](const std::shared_ptr<const std::string>& content, const std::string& digest) {
      return content && digests.of(content) == digest;
    };
    auto old = fileIn(state, "old");
    if (!is(old, oldBefore_) && !is(old, oldPublished_)) {
      found.push_back("old, a replaced target, is " +
                      describeContent(old, {&contents_.oldBefore, &contents_.oldPublished}) +
                      ", neither its old nor its new content");
    }
    auto bad = fileIn(state, "bad");
    if (!is(bad, badBefore_)) {
      found.push_back("bad, never replaced, is " + describeContent(bad, {&contents_.badBefore}));
    }
    auto added = fileIn(state, "data/new");
    if (afterEndFlush && !is(added, newPublished_)) {
      found.push_back("data/new, flushed at the end of the run, is " +
                      describeContent(added, {&contents_.newPublished}));
    }
    return found;
  }

 private:
  const Contents& contents_;
  std::string oldBefore_, oldPublished_, newPublished_, badBefore_;
};

// What the next run must print for a target found with `content`.
std::string expectedLine(const std::string& path, const std::shared_ptr<const std::string>& content,
                         const std::string& published) {
  if (!content) return "downloaded " + path + "\n";
  return (*content == published ? "up-to-date " : "updated ") + path + "\n";
}

std::size_t countOf(const std::vector<Operation>& operations, Operation::Kind kind) {
  std::size_t count = 0;
  for (const Operation& op : operations) count += op.kind == kind ? 1 : 0;
  return count;
}

// The recording shows the write path the scenario is about: the direct
// writer's whole 1 MiB buffers and its cut of each file to size, and the
// refusals where the file system refuses. A rejected download's temporary
// file is emptied before it is removed, on every path: that cut to nothing
// is not the writer's.
void expectWritePath(const std::vector<Operation>& operations, WritePathSeen writes) {
  std::size_t truncates = 0;
  std::size_t emptied = 0;
  for (const Operation& op : operations) {
    if (op.kind != Operation::Kind::truncate) continue;
    ++(op.offset == 0 ? emptied : truncates);
  }
  const std::size_t refused = countOf(operations, Operation::Kind::refused);
  const bool wholeBuffers = std::any_of(operations.begin(), operations.end(), [](const auto& op) {
    return op.kind == Operation::Kind::write && op.data.size() == kMiB && op.offset % kMiB == 0;
  });
  switch (writes) {
    case WritePathSeen::buffered:
      EXPECT_EQ(truncates, 0u) << "the buffered path cuts nothing";
      EXPECT_EQ(emptied, 1u) << "the rejected download's temporary file is emptied once";
      EXPECT_EQ(refused, 0u);
      break;
    case WritePathSeen::direct:
      EXPECT_EQ(truncates, 3u) << "one cut to size per download";
      EXPECT_EQ(emptied, 1u) << "the rejected download's temporary file is emptied once";
      EXPECT_TRUE(wholeBuffers) << "no whole buffer was written in one piece";
      EXPECT_EQ(refused, 0u);
      break;
    case WritePathSeen::directRefused:
      // FUSE itself cuts a file back after a refused write that would have
      // extended it.
      EXPECT_GE(truncates + emptied, 4u) << "one cut to size per download, one emptied";
      EXPECT_TRUE(wholeBuffers) << "no direct write went through before the refusals";
      EXPECT_GE(refused, 2u) << "the writer fills every buffer before it reaps one";
      break;
  }
}

class CrashRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string problem = crash::recordingMountProblem(); !problem.empty()) {
      GTEST_SKIP() << problem;
    }
  }

  // Serves `contents` and writes the configuration of the three entries.
  void serve(const Contents& contents) {
    contents_ = &contents;
    site_.publish("/old", contents.oldPublished);
    site_.publish("/new", contents.newPublished);
    site_.publish("/bad", contents.badServed, digestOf("what bad should have been"));

    config_ = "timeout_seconds: 30\nfiles:\n";
    config_ += "  - path: old\n    url: " + site_.url("/old") + "\n";
    config_ += "  - path: data/new\n    url: " + site_.url("/new") + "\n";
    config_ += "  - path: bad\n    url: " + site_.url("/bad") + "\n";
  }

  // One run of the installed program on the recording file system, with
  // `preload` preloaded, and the model of the tree it started from.
  struct Recording {
    crash::CrashModel before;
    test::ProgramResult result;
    std::vector<Operation> operations;
    fs::path backing;  // the tree the run left
  };

  Recording record(const std::string& preload, const std::string& name,
                   const crash::MountOptions& mountOptions) {
    fs::path backing = dir_ / name / "backing", mountPoint = dir_ / name / "mount",
             log = dir_ / name / "log";
    program_ = backing / "talvoro";
    fs::create_directories(backing);
    fs::create_directories(mountPoint);
    test::installProgram(backing);
    test::writeFile(backing / "sync.yaml", config_);
    test::writeFile(backing / "old", contents_->oldBefore);
    test::writeFile(backing / "bad", contents_->badBefore);
    crash::CrashModel before(backing);

    test::ProgramResult result;
    {
      crash::RecordingMount mount(kRecordingFs, backing, mountPoint, log, mountOptions);
      result = test::runProgram(mountPoint / "talvoro", preloading(preload));
      mount.unmount();
    }
    return {std::move(before), std::move(result), crash::readRecording(log), backing};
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
  // after each one that changed something.
  Replay replay(Recording recording) const {
    Replay replay;
    ContentDigests digests;
    StateCheck check(*contents_);
    bool afterEndFlush = false;
    for (std::size_t point = 0; point <= recording.operations.size(); ++point) {
      if (point > 0) {
        const Operation& op = recording.operations[point - 1];
        if (op.kind == Operation::Kind::refused || op.kind == Operation::Kind::failed) continue;
        recording.before.apply(op);
        afterEndFlush = afterEndFlush || op.kind == Operation::Kind::syncfs;
      }
      std::string where = point == 0 ? "before the first operation"
                                     : "after operation " + std::to_string(point) + " (" +
                                           crash::describe(recording.operations[point - 1]) + ")";
      ++replay.crashPoints;
      for (CrashState& state : recording.before.crashStates(kTargets)) {
        ++replay.states;
        for (const std::string& violation : check.violationsOf(state, afterEndFlush, digests)) {
          ++replay.violationsByTarget[violation.substr(0, violation.find(','))];
          if (++replay.violationCount <= 10) replay.violations.push_back(where + ": " + violation);
        }
        replay.distinct.try_emplace(keyOf(state, digests), std::move(state));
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

    const Contents& contents = *contents_;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out,
              expectedLine("old", fileIn(state, "old"), contents.oldPublished) +
                  expectedLine("data/new", fileIn(state, "data/new"), contents.newPublished));
    EXPECT_NE(result.err.find(kBadFailure), std::string::npos) << result.err;
    EXPECT_TRUE(test::readFile(place / "old") == contents.oldPublished);
    EXPECT_TRUE(fs::exists(place / "data/new") &&
                test::readFile(place / "data/new") == contents.newPublished);
    EXPECT_TRUE(test::readFile(place / "bad") == contents.badBefore);
  }

  // Skips, with the reason, when the mount cannot come up here.
  std::optional<Recording> recordOrSkip(const std::string& preload, const std::string& name,
                                        const crash::MountOptions& mountOptions = {}) {
    try {
      return record(preload, name, mountOptions);
    } catch (const crash::MountUnavailable& error) {
      skipReason_ = error.what();
      return std::nullopt;
    }
  }

  test::TempDir dir_;
  const Contents* contents_ = nullptr;
  std::string config_;
  std::string skipReason_;
  fs::path program_;  // the program copy of the last recording, never written to
  test::Site site_;   // last, so it stops before what it uses goes away
};

class CrashConsistency : public CrashRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(CrashConsistency, EveryCrashPointLeavesWholeTargetsAndTheNextRunRepairsThem) {
  const Scenario& scenario = GetParam();
  serve(scenario.contents());
  auto recording = recordOrSkip(SYNCFS_MARKER_SHIM, "run", scenario.mount);
  if (!recording) GTEST_SKIP() << skipReason_;
  ASSERT_EQ(recording->result.exitCode, 1) << recording->result.err;
  ASSERT_EQ(recording->result.out, "updated old\ndownloaded data/new\n");
  ASSERT_NE(recording->result.err.find(kBadFailure), std::string::npos) << recording->result.err;
  const Contents& contents = scenario.contents();
  EXPECT_TRUE(test::readFile(recording->backing / "old") == contents.oldPublished);
  EXPECT_TRUE(test::readFile(recording->backing / "data/new") == contents.newPublished);
  EXPECT_TRUE(test::readFile(recording->backing / "bad") == contents.badBefore);
  // The flushes the checks rely on were seen: the replacement's, its
  // directory's and the end-of-run syncfs.
  ASSERT_EQ(countOf(recording->operations, Operation::Kind::fsync), 1u);
  ASSERT_GE(countOf(recording->operations, Operation::Kind::fsyncdir), 1u);
  ASSERT_EQ(countOf(recording->operations, Operation::Kind::syncfs), 1u);
  expectWritePath(recording->operations, scenario.writes);
  std::size_t operations = recording->operations.size();

  // The negative control: the same recording with the flush before the
  // rename taken out must lose the replaced target, and only that.
  Recording withoutThatFlush = *recording;
  std::erase_if(withoutThatFlush.operations,
                [](const Operation& op) { return op.kind == Operation::Kind::fsync; });

  Replay replay = this->replay(std::move(*recording));

  for (const std::string& violation : replay.violations) ADD_FAILURE() << violation;
  EXPECT_EQ(replay.violationCount, 0u);
  std::size_t run = 0;
  for (const auto& [key, state] : replay.distinct) {
    runFrom(state, "next run " + std::to_string(++run) + " from a state holding\n" + key);
  }

  Replay unflushed = this->replay(std::move(withoutThatFlush));
  EXPECT_GT(unflushed.violationsByTarget["old"], 0u);
  EXPECT_EQ(unflushed.violationsByTarget.size(), 1u) << "only the replacement depends on it";

  RecordProperty("operations", static_cast<int>(operations));
  RecordProperty("crash_points", static_cast<int>(replay.crashPoints));
  RecordProperty("states", static_cast<int>(replay.states));
  RecordProperty("next_runs", static_cast<int>(replay.distinct.size()));
  std::printf(
      "%s: %zu operations, %zu crash points, %zu states checked, %zu distinct states run "
      "again; without the flush before the rename %zu violations, first: %s\n",
      scenario.name, operations, replay.crashPoints, replay.states, replay.distinct.size(),
      unflushed.violationCount,
      unflushed.violations.empty() ? "none" : unflushed.violations[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(WritePaths, CrashConsistency, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The negative control with the real program: every flush a no-op.
TEST_F(CrashRun, WithEveryFlushANoOpTheCheckFindsALostTarget) {
  serve(smallContents());
  auto unflushed = recordOrSkip(NO_FSYNC_SHIM, "unflushed");
  if (!unflushed) GTEST_SKIP() << skipReason_;
  ASSERT_EQ(unflushed->result.out, "updated old\ndownloaded data/new\n");
  ASSERT_EQ(countOf(unflushed->operations, Operation::Kind::fsync), 0u);
  Replay withoutAnyFlush = replay(std::move(*unflushed));
  EXPECT_GT(withoutAnyFlush.violationsByTarget["old"], 0u);
  std::printf("%zu violations in %zu states; first: %s\n", withoutAnyFlush.violationCount,
              withoutAnyFlush.states,
              withoutAnyFlush.violations.empty() ? "none" : withoutAnyFlush.violations[0].c_str());
}

}  // namespace
}  // namespace talvoro
