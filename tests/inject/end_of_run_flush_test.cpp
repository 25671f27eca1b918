// The end-of-run flush of new targets, failed by strace: every new target of
// the file system gets a failure record and line after its outcome line, in
// list order, the replaced and up-to-date entries keep their outcomes, and
// the run ends as failed. One flush covers both new targets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inject/fault_run.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

TEST(EndOfRunFlush, AFailedFlushFailsEveryNewTargetOfItsFileSystem) {
  if (!straceProblem().empty()) GTEST_SKIP() << "strace cannot trace here: " << straceProblem();
  test::Site site;
  site.publish("/one", "first new file\n");
  site.publish("/old", "the replacement\n");
  site.publish("/two", "second new file\n");
  site.publish("/same", "unchanged\n");

  struct Case {
    const char* name;
    std::vector<std::string> injection;
    int exitCode;
    std::string err;  // DIR stands for the run's directory
    std::vector<std::string> lastRecords;
  } cases[] = {
      {"no fault", {}, 0, "", {"SYNC completed successfully"}},
      {"syncfs fails with EIO",
       {"-e", "inject=syncfs:error=EIO:when=1"},
       1,
       "- a/one: flush to disk: syncfs DIR/a: Input/output error\n"
       "- b/two: flush to disk: syncfs DIR/a: Input/output error\n"
       "error: one or more files failed\n",
       {"ERROR a/one: flush to disk: syncfs DIR/a: Input/output error",
        "ERROR b/two: flush to disk: syncfs DIR/a: Input/output error",
        "ERROR sync finished with failures"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir place;
    const fs::path dir = fs::canonical(place.path());
    fs::path program = test::installProgram(dir);
    test::writeConfig(dir, {{"a/one", site.url("/one")},
                            {"old", site.url("/old")},
                            {"b/two", site.url("/two")},
                            {"same", site.url("/same")}});
    test::writeFile(dir / "old", "the old content\n");
    test::writeFile(dir / "same", "unchanged\n");
    test::TempDir traces;
    test::RunOptions options = faultRunOptions();
    options.wrapper = {kStrace, "-f",          "-qq", "-o", (traces / "trace").string(),
                       "-e",    "trace=syncfs"};
    options.wrapper.insert(options.wrapper.end(), c.injection.begin(), c.injection.end());
    test::ProgramResult result = test::runProgram(program, options);

    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "downloaded a/one\nupdated old\ndownloaded b/two\nup-to-date same\n");
    EXPECT_EQ(result.err, withRunDir(c.err, dir));
    std::string records = "DOWNLOADED a/one\nUPDATED old\nDOWNLOADED b/two\nUP-TO-DATE same\n";
    for (const std::string& record : c.lastRecords) records += withRunDir(record, dir) + "\n";
    EXPECT_EQ(test::recordsOf(dir / "sync.log"), records);
    // The files are in place either way; only their durability is in doubt.
    EXPECT_EQ(test::readFile(dir / "a/one"), "first new file\n");
    EXPECT_EQ(test::readFile(dir / "b/two"), "second new file\n");
    EXPECT_EQ(test::readFile(dir / "old"), "the replacement\n");
    std::string trace = test::readFile(traces / "trace");
    std::size_t syncfsCalls = 0;
    for (std::size_t at = 0; (at = trace.find("syncfs(", at)) != std::string::npos; ++at) {
      ++syncfsCalls;
    }
    EXPECT_EQ(syncfsCalls, 1u) << "one flush for the file system of both new files\n" << trace;
  }
}

}  // namespace
}  // namespace talvoro::inject
