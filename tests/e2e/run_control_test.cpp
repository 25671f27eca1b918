// Start-up and run control through the real executable.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/program.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/text_shape.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::recordsOf;
using test::writeFile;

TEST(RunControl, MissingConfigurationIsLoggedOnceAndEndsTheRun) {
  test::TempDir dir;
  auto exe = test::installProgram(dir.path());

  auto result = test::runProgram(exe);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: config file \"sync.yaml\" not found\n");
  EXPECT_EQ(recordsOf(dir / "sync.log"), "ERROR startup: config file \"sync.yaml\" not found\n");
}

TEST(RunControl, StartedThroughASymlinkFromElsewhereUsesTheTargetsDirectory) {
  test::TempDir dir;
  fs::create_directories(dir / "install");
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "elsewhere");
  auto exe = test::installProgram(dir / "install");
  fs::create_symlink(exe, dir / "links" / exe.filename());
  writeFile(dir / "install" / "sync.yaml", "files: []\n");

  test::RunOptions options;
  options.workingDirectory = dir / "elsewhere";
  auto result = test::runProgram(dir / "links" / exe.filename(), options);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error: config.files must not be empty\n");
  EXPECT_EQ(recordsOf(dir / "install" / "sync.log"),
            "ERROR startup: config.files must not be empty\n");
  EXPECT_FALSE(fs::exists(dir / "links" / "sync.log"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "sync.log"));
}

TEST(RunControl, LogThatCannotBeOpenedReachesOnlyStandardError) {
  test::TempDir dir;
  auto exe = test::installProgram(dir.path());
  fs::create_directory(dir / "sync.log");
  std::string log = test::programPath(fs::canonical(dir.path()) / "sync.log");

  auto result = test::runProgram(exe);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: open log file: open " + log + ": " +
                            test::platformText("Is a directory", "Access denied") + "\n");
}

TEST(RunControl, MalformedConfigurationKeepsEarlierLogBytes) {
  test::TempDir dir;
  auto exe = test::installProgram(dir.path());
  writeFile(dir / "sync.log", "earlier run, no line feed");
  writeFile(dir / "sync.yaml", "files:\n  - path: a\n    url: ftp://example.invalid/a\n");

  auto result = test::runProgram(exe);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error: files[0].url must use http or https\n");
  std::string log = readFile(dir / "sync.log");
  EXPECT_TRUE(test::matchesShape(
      "earlier run, no line feed####-##-## ##:##:## ERROR startup: files[0].url must use http or https\n",
      log))
      << log;
}

TEST(RunControl, EntryFailuresAreReportedAndTheRunGoesOn) {
  test::TempDir dir;
  auto exe = test::installProgram(dir.path());
  // Both entries fail before any request: one escapes the directory, one is
  // absolute (on Windows a path rooted on the current drive is not).
  const std::string absolute = test::platformText("/etc/passwd", "C:/etc/passwd");
  const std::string escapes = "../outside: path \"../outside\" escapes working directory\n";
  const std::string relative = absolute + ": path \"" + absolute + "\" must be relative\n";
  const std::string url = "\n    url: http://127.0.0.1:9/";
  writeFile(dir / "sync.yaml",
            "files:\n  - path: ../outside" + url + "a\n  - path: " + absolute + url + "b\n");

  auto result = test::runProgram(exe);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "- " + escapes + "- " + relative + "error: one or more files failed\n");
  EXPECT_EQ(recordsOf(dir / "sync.log"),
            "ERROR " + escapes + "ERROR " + relative + "ERROR sync finished with failures\n");
}

}  // namespace
}  // namespace talvoro
