// Per-entry synchronisation through the real executable against a loopback
// server: outcomes, failures and what each leaves on disk.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/digest.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/scoped_umask.h"
#include "support/site.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

using test::kEmptyDigest;

using test::digestOf;

using test::cutOff;
using test::ok;
using test::withStatus;

class SyncRun : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::installProgram(dir_.path());
    root_ = fs::canonical(dir_.path()).string();
  }

  // Answers requests for `target` (path and query as requested) with `reply`.
  void serve(const std::string& target, test::Behaviour reply) {
    site_.route(target, std::move(reply));
  }

  // Serves `body` at `target` and its digest, with a line feed, beside it.
  void publish(const std::string& target, const std::string& body) { site_.publish(target, body); }

  std::string url(const std::string& target) const { return site_.url(target); }

  void writeConfig(const std::vector<test::ConfigEntry>& files) {
    test::writeConfig(dir_.path(), files);
  }

  test::ProgramResult run() { return test::runProgram(exe_); }

  // The requests the server answered, in order, as "path?query".
  std::vector<std::string> requests() { return site_.requests(); }

  // The run log's records with their timestamps cut off.
  std::string records() const { return test::recordsOf(dir_ / "sync.log"); }

  // Names in `relative` (below the root) that look like temporary files.
  std::vector<std::string> tempFilesIn(const std::string& relative) const {
    return test::tempFilesIn(dir_ / relative);
  }

  test::TempDir dir_;
  std::string root_;  // the directory as the program sees it, links resolved
  fs::path exe_;

 private:
  test::Site site_;  // last, so it stops before what it uses goes away
};

using test::modeOf;

using test::ScopedUmask;

TEST_F(SyncRun, UpToDateFileCostsOnlyTheChecksumRequest) {
  writeFile(dir_ / "app", "version 1");
  publish("/app", "version 1");
  writeConfig({{"app", url("/app")}});

  auto result = run();

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "up-to-date app\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(records(), "UP-TO-DATE app\nSYNC completed successfully\n");
  EXPECT_EQ(requests(), std::vector<std::string>{"/app.sha256"});
}

TEST_F(SyncRun, MissingFileIsDownloadedIntoNewDirectoriesWithNewFileBits) {
  publish("/app", "fresh bytes");
  writeConfig({{"./tools/bin/app", url("/app")}});

  ScopedUmask umask(027);
  auto result = run();

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "downloaded ./tools/bin/app\n");
  EXPECT_EQ(records(), "DOWNLOADED ./tools/bin/app\nSYNC completed successfully\n");
  EXPECT_EQ(readFile(dir_ / "tools/bin/app"), "fresh bytes");
  if (!test::testingWindowsProgram()) {  // Windows files have no permission bits
    EXPECT_EQ(modeOf(dir_ / "tools/bin/app"), 0640u) << "0666 under the umask 027";
    EXPECT_EQ(modeOf(dir_ / "tools/bin"), 0750u) << "0755 under the umask 027";
  }
  EXPECT_EQ(tempFilesIn("tools/bin"), std::vector<std::string>{});
  EXPECT_EQ(requests(), (std::vector<std::string>{"/app.sha256", "/app"}));
}

// Names the Windows build refuses (windows_program_test.cpp) are ordinary
// names on Linux.
TEST_F(SyncRun, NamesWindowsProgramsCannotOpenAreOrdinaryOnLinux) {
  TALVORO_SKIP_UNDER_WINE("the Windows build refuses these names");
  const std::vector<std::string> names = {"file.", "x ", "sub. /f", "NUL", "sub/Aux.txt"};
  std::vector<test::ConfigEntry> entries;
  std::string out;
  for (const std::string& name : names) {
    publish("/" + std::to_string(entries.size()), "body of " + name);
    entries.push_back({name, url("/" + std::to_string(entries.size()))});
    out += "downloaded " + name + "\n";
  }
  writeConfig(entries);

  auto result = run();

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, out);
  for (const std::string& name : names) EXPECT_EQ(readFile(dir_ / name), "body of " + name);
}

TEST_F(SyncRun, DifferingFileIsReplacedWholeAndKeepsItsPermissionBits) {
  writeFile(dir_ / "bin/app", "an older and much longer version of the file");
  fs::permissions(dir_ / "bin/app", static_cast<fs::perms>(0755));
  publish("/app", "new");
  writeConfig({{"bin/app", url("/app")}});

  auto result = run();

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "updated bin/app\n");
  EXPECT_EQ(records(), "UPDATED bin/app\nSYNC completed successfully\n");
  EXPECT_EQ(readFile(dir_ / "bin/app"), "new");
  if (!test::testingWindowsProgram()) {  // Windows files have no permission bits
    EXPECT_EQ(modeOf(dir_ / "bin/app"), 0755u);
  }
  EXPECT_EQ(tempFilesIn("bin"), std::vector<std::string>{});
}

TEST_F(SyncRun, EmptyBodyUpperCaseDigestAndQueryAreAccepted) {
  publish("/empty", "");
  serve("/upper", ok("Some Content"));
  serve("/upper.sha256", ok(toUpperAscii(digestOf("Some Content"))));
  publish("/app?v=2", "second version");
  writeConfig({{"empty", url("/empty")}, {"upper", url("/upper")}, {"app", url("/app?v=2")}});

  auto result = run();

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "downloaded empty\ndownloaded upper\ndownloaded app\n");
  EXPECT_EQ(readFile(dir_ / "empty"), "");
  EXPECT_EQ(digestOf(readFile(dir_ / "empty")), kEmptyDigest);
  EXPECT_EQ(readFile(dir_ / "upper"), "Some Content");
  EXPECT_EQ(readFile(dir_ / "app"), "second version");
  EXPECT_EQ(requests(), (std::vector<std::string>{"/empty.sha256", "/empty", "/upper.sha256",
                                                  "/upper", "/app?v=2.sha256", "/app?v=2"}));
}

TEST_F(SyncRun, FailedEntriesLeaveTargetsAndCreateNoTemporaryFiles) {
  const std::string old = "the old copy";
  writeFile(dir_ / "keep/app", old);
  writeFile(dir_ / "cut/app", old);
  fs::create_directories(dir_ / "adir");
  fs::create_directories(dir_ / "nosum/app");  // would fail to hash if it were read
  const std::string body(256 * 1024, 'x');
  const std::string otherDigest = digestOf("something else");

  serve("/keep", ok(body));
  serve("/keep.sha256", ok(otherDigest));
  serve("/fresh", ok(body));
  serve("/fresh.sha256", ok(otherDigest));
  serve("/cut", cutOff(body, 1000));
  serve("/cut.sha256", ok(digestOf(body)));
  serve("/gone.sha256", ok(digestOf(body)));  // the file itself answers 404
  serve("/nocontent", withStatus(204));
  serve("/nocontent.sha256", ok(kEmptyDigest));
  publish("/adir", body);
  writeConfig({{"keep/app", url("/keep")},
               {"fresh/deep/app", url("/fresh")},
               {"cut/app", url("/cut")},
               {"gone/app", url("/gone")},
               {"nocontent/app", url("/nocontent")},
               {"adir", url("/adir")},
               {"nosum/app", url("/nosum")}});

  auto result = run();

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  std::string mismatch =
      "downloaded file sha256 mismatch: expected " + otherDigest + " got " + digestOf(body);
  std::vector<std::string> expected = {
      "keep/app: " + mismatch,
      "fresh/deep/app: " + mismatch,
      "cut/app: write temp file: ",  // the client's words for the broken body follow
      "gone/app: download file: unexpected status 404 Not Found",
      "nocontent/app: download file: unexpected status 204 No Content",
      test::platformText("adir: calculate local sha256: read " + root_ + "/adir: Is a directory",
                         "adir: calculate local sha256: open " +
                             test::programPath(root_ + "/adir") + ": Access denied"),
      "nosum/app: fetch checksum: unexpected status 404 Not Found",
  };
  std::istringstream err(result.err), log(records());
  for (const std::string& line : expected) {
    SCOPED_TRACE(line);
    std::string errLine, record;
    std::getline(err, errLine);
    std::getline(log, record);
    std::string shown = errLine.starts_with("- ") ? errLine.substr(2) : errLine;
    EXPECT_EQ(errLine, "- " + shown);
    if (line.ends_with(": ")) {
      EXPECT_TRUE(shown.starts_with(line) && shown.size() > line.size()) << shown;
    } else {
      EXPECT_EQ(shown, line);
    }
    EXPECT_EQ(record, "ERROR " + shown);
  }
  std::string rest((std::istreambuf_iterator<char>(err)), {});
  EXPECT_EQ(rest, "error: one or more files failed\n");
  std::string lastRecord;
  std::getline(log, lastRecord);
  EXPECT_EQ(lastRecord, "ERROR sync finished with failures");

  for (const char* kept : {"keep/app", "cut/app"}) {
    EXPECT_EQ(readFile(dir_ / kept), old) << kept;
  }
  for (const char* directory : {"keep", "fresh/deep", "cut"}) {
    EXPECT_EQ(tempFilesIn(directory), std::vector<std::string>{}) << directory;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "fresh/deep")) << "created directories remain";
  for (const char* notCreated : {"gone", "nocontent"}) {
    EXPECT_FALSE(fs::exists(dir_ / notCreated)) << notCreated << ": nothing for a failed status";
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
  std::vector<std::string> seen = requests();
  for (const char* notRequested : {"/adir", "/nosum"}) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), notRequested), 0) << notRequested;
  }
}

TEST_F(SyncRun, SecondOfThreeEntriesFailsAndTheOthersAreDone) {
  writeFile(dir_ / "one", "first");
  writeFile(dir_ / "two", "kept");
  publish("/one", "first");
  serve("/two", ok("tampered"));
  serve("/two.sha256", ok(digestOf("genuine")));
  publish("/three", "third");
  writeConfig({{"one", url("/one")}, {"two", url("/two")}, {"three", url("/three")}});

  auto result = run();

  std::string mismatch = "downloaded file sha256 mismatch: expected " + digestOf("genuine") +
                         " got " + digestOf("tampered");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "up-to-date one\ndownloaded three\n");
  EXPECT_EQ(result.err, "- two: " + mismatch + "\nerror: one or more files failed\n");
  EXPECT_EQ(records(), "UP-TO-DATE one\nERROR two: " + mismatch +
                           "\nDOWNLOADED three\nERROR sync finished with failures\n");
  EXPECT_EQ(readFile(dir_ / "two"), "kept");
  EXPECT_EQ(readFile(dir_ / "three"), "third");
  EXPECT_EQ(tempFilesIn("."), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvoro

namespace talvoro {
namespace {

// The open run log is never a target, by whatever path it is reached; the
// entry fails before its checksum is requested, and the log keeps every
// record, the earlier ones included.
TEST_F(SyncRun, TheRunLogIsNeverReplaced) {
  writeFile(dir_ / "sync.log", "an earlier record\n");
  fs::create_directory_symlink(".", dir_ / "linked");
  publish("/log", "not a log");
  publish("/after", "after");
  writeConfig({{"sync.log", url("/log")},
               {"./sync.log", url("/log")},
               {"linked/sync.log", url("/log")},
               {"after", url("/after")}});

  auto result = run();

  auto refusal = [](const std::string& path) {
    return "path \"" + path + "\" is the run log, which is never replaced";
  };
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "downloaded after\n");
  EXPECT_EQ(result.err, "- sync.log: " + refusal("sync.log") +
                            "\n- ./sync.log: " + refusal("./sync.log") + "\n- linked/sync.log: " +
                            refusal("linked/sync.log") + "\nerror: one or more files failed\n");
  EXPECT_EQ(records(), "an earlier record\nERROR sync.log: " + refusal("sync.log") +
                           "\nERROR ./sync.log: " + refusal("./sync.log") +
                           "\nERROR linked/sync.log: " + refusal("linked/sync.log") +
                           "\nDOWNLOADED after\nERROR sync finished with failures\n");
  std::vector<std::string> seen = requests();
  EXPECT_EQ(seen, (std::vector<std::string>{"/after.sha256", "/after"}));
  EXPECT_EQ(tempFilesIn("."), std::vector<std::string>{});
}

// sync.yaml and the program itself may be targets: a list or a program that
// updates itself. The run in progress goes on with the list it read and the
// program it started as; the next run uses both new ones.
TEST_F(SyncRun, TheListAndTheProgramItselfMayBeUpdated) {
  const std::string program = exe_.filename().string();
  writeConfig({{"sync.yaml", url("/list")}, {program, url("/program")}, {"after", url("/after")}});
  const std::string newList = readFile(dir_ / "sync.yaml") + "# the published list\n";
  const std::string oldProgram = readFile(exe_);
  // Bytes after the end of an executable image do not change what it runs.
  const std::string newProgram = oldProgram + "published after the image\n";
  publish("/list", newList);
  publish("/program", newProgram);
  publish("/after", "after");

  auto result = run();

  if (test::testingWindowsProgram()) {
    // Windows refuses to replace a running executable and leaves it intact.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "updated sync.yaml\ndownloaded after\n");
    EXPECT_TRUE(result.err.starts_with("- " + program + ": replace target file: ")) << result.err;
    EXPECT_TRUE(readFile(exe_) == oldProgram);
  } else {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "updated sync.yaml\nupdated " + program + "\ndownloaded after\n");
    EXPECT_EQ(records(), "UPDATED sync.yaml\nUPDATED " + program +
                             "\nDOWNLOADED after\nSYNC completed successfully\n");
    EXPECT_TRUE(readFile(exe_) == newProgram);
  }
  EXPECT_EQ(readFile(dir_ / "sync.yaml"), newList);
  EXPECT_EQ(readFile(dir_ / "after"), "after");

  auto next = run();
  EXPECT_EQ(next.exitCode, test::testingWindowsProgram() ? 1 : 0) << next.err;
  EXPECT_TRUE(next.out.starts_with("up-to-date sync.yaml\n")) << next.out;
  EXPECT_EQ(tempFilesIn("."), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvoro
