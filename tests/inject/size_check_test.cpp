// The last check before a verified download takes its target's place: the
// temporary file must hold exactly the bytes that were hashed. Shown here by
// taking away the direct writer's cut of its padded last buffer (strace makes
// every ftruncate a no-op that reports success): the digest of the bytes
// received still matches, but the file holds the padding too, so the entry
// fails and the old target stays.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inject/fault_run.h"
#include "os/sequential_writer.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/text_shape.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

TEST(SizeCheck, AFileLongerThanTheBytesHashedNeverTakesTheTargetsPlace) {
  if (!straceProblem().empty()) GTEST_SKIP() << "strace cannot trace here: " << straceProblem();
  // Unaligned, so the direct writer pads its last buffer and must cut it off.
  const std::string body = test::patternedBytes(kDirectWriteThreshold + 4097, 9);
  test::Site site;
  site.publish("/large", body);

  struct Case {
    const char* name;
    std::vector<std::string> injection;
    int exitCode;
    std::string errShape;  // DIR stands for the run's directory
  } cases[] = {
      {"every cut made", {}, 0, ""},
      {"every cut lost",
       {"-e", "inject=ftruncate:retval=0"},
       1,
       "- large: write temp file: check size of DIR/large.@.tmp: the file holds " +
           std::to_string(kDirectWriteThreshold + 8192) + " bytes, not the " +
           std::to_string(body.size()) + " received\nerror: one or more files failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir place;
    const fs::path dir = fs::canonical(place.path());
    const fs::path program = test::installProgram(dir);
    test::writeConfig(dir, {{"large", site.url("/large")}});
    test::writeFile(dir / "large", "the old content\n");
    test::TempDir traces;
    test::RunOptions options = faultRunOptions();
    options.wrapper = {kStrace,          "-f", "-qq", "-o", (traces / "trace").string(), "-e",
                       "trace=ftruncate"};
    options.wrapper.insert(options.wrapper.end(), c.injection.begin(), c.injection.end());
    const test::ProgramResult result = test::runProgram(program, options);

    const std::string shape = withRunDir(c.errShape, dir);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(test::matchesShape(shape, result.err)) << result.err;
    EXPECT_EQ(test::readFile(dir / "large"), c.exitCode == 0 ? body : "the old content\n");
    EXPECT_EQ(test::tempFilesIn(dir), std::vector<std::string>{});
    EXPECT_NE(test::readFile(traces / "trace").find("ftruncate("), std::string::npos)
        << "the download took the direct path, which cuts its file to size";
  }
}

}  // namespace
}  // namespace talvoro::inject
