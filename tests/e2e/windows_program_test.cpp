// What only the Windows build does, through the real talvoro.exe under Wine:
// its path rules, the names it refuses, the flush of new files, and a rename
// that the target refuses.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/program.h"
#include "support/run_files.h"
#include "support/site.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::digestOf;
using test::readFile;
using test::writeFile;

// sync.yaml with single-quoted values, in which a backslash is no escape.
void writeConfig(const fs::path& dir, const std::vector<test::ConfigEntry>& entries) {
  std::string yaml = "files:\n";
  for (const test::ConfigEntry& entry : entries) {
    yaml += "  - path: '" + entry.path + "'\n    url: '" + entry.url + "'\n";
  }
  writeFile(dir / "sync.yaml", yaml);
}

class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::testingWindowsProgram()) GTEST_SKIP() << "only the Windows build has these rules";
    exe_ = test::installProgram(dir_.path());
    root_ = test::programPath(fs::canonical(dir_.path()));
  }

  // Serves `body` at `path` and its digest beside it.
  void publish(const std::string& path, const std::string& body) { site_.publish(path, body); }

  test::TempDir dir_;
  fs::path exe_;
  std::string root_;  // the directory as the program shows it ("Z:\...")
  test::Site site_;   // last, so it stops before what it uses goes away
};

TEST_F(WindowsRun, PathRulesOfWindows) {
  publish("/a", "rooted on the drive");
  publish("/b", "plain");
  // Escapes and absolute forms fail before any request; a path rooted on the
  // current drive, and one beginning with a backslash, stay under the root.
  writeConfig(dir_.path(), {{"..\\x", site_.url("/a")},
                            {"sub\\..\\..\\x", site_.url("/a")},
                            {"C:\\tools\\x", site_.url("/a")},
                            {"//host/share/x", site_.url("/a")},
                            {"\\tools\\x", site_.url("/a")},
                            {"a/b\\c", site_.url("/b")}});
  // Where an escape would land; the temporary directory's parent may hold a
  // "x" of its own (a checkout cloned to /tmp/x), which the run must leave.
  const fs::path escaped = dir_.path().parent_path() / "x";
  const bool escapedExisted = fs::exists(escaped);

  auto result = test::runProgram(exe_);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "downloaded \\tools\\x\ndownloaded a/b\\c\n");
  EXPECT_EQ(result.err,
            "- ..\\x: path \"..\\\\x\" escapes working directory\n"
            "- sub\\..\\..\\x: path \"sub\\\\..\\\\..\\\\x\" escapes working directory\n"
            "- C:\\tools\\x: path \"C:\\\\tools\\\\x\" must be relative\n"
            "- //host/share/x: path \"//host/share/x\" must be relative\n"
            "error: one or more files failed\n");
  EXPECT_EQ(readFile(dir_ / "tools" / "x"), "rooted on the drive");
  EXPECT_EQ(readFile(dir_ / "a" / "b" / "c"), "plain");
  EXPECT_EQ(fs::exists(escaped), escapedExisted);
}

// "C:x" names no drive-relative path here: it stays one element under the
// root. Windows then reads the colon as the start of a stream name, which
// Wine's file system refuses; either way nothing lands outside the root.
TEST_F(WindowsRun, DriveLetterWithoutSeparatorStaysUnderTheRoot) {
  publish("/c", "drive letter, no separator");
  writeConfig(dir_.path(), {{"C:x", site_.url("/c")}});

  auto result = test::runProgram(exe_);

  if (result.exitCode == 0) {
    EXPECT_EQ(result.out, "downloaded C:x\n");
  } else {
    EXPECT_TRUE(result.err.starts_with("- C:x: create temp file: open " + root_ + "\\C:x."))
        << result.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(name == "talvoro.exe" || name == "sync.yaml" || name == "sync.log" ||
                name.starts_with("C"))
        << name;
  }
}

// The failure line of a rename the target refused: "- app: replace target
// file: rename TEMP TARGET: MESSAGE", TEMP being app.<number>.tmp.
void expectRefusedRename(const std::string& err, const std::string& root,
                         const std::string& message) {
  const std::string start = "- app: replace target file: rename " + root + "\\app.";
  const std::string end = ".tmp " + root + "\\app: " + message + "\n";
  EXPECT_TRUE(err.starts_with(start)) << err;
  EXPECT_NE(err.find(end), std::string::npos) << err;
}

// Sets or clears the file system's immutable flag of `path`; false when the
// file system or the user cannot.
bool setImmutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

TEST_F(WindowsRun, ReadOnlyTargetIsNotReplaced) {
  writeFile(dir_ / "app", "old, read-only");
  // Wine shows a file without write bits as FILE_ATTRIBUTE_READONLY, but
  // (running as root) still renames over it; the immutable flag makes the
  // host refuse the rename as Windows refuses it for a read-only target.
  fs::permissions(dir_ / "app", static_cast<fs::perms>(0444));
  if (!setImmutable(dir_ / "app", true)) GTEST_SKIP() << "cannot make a file immutable here";
  publish("/app", "new");
  writeConfig(dir_.path(), {{"app", site_.url("/app")}});

  auto result = test::runProgram(exe_);
  setImmutable(dir_ / "app", false);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  expectRefusedRename(result.err, root_, "Access denied");
  EXPECT_TRUE(result.err.ends_with("\nerror: one or more files failed\n")) << result.err;
  EXPECT_EQ(readFile(dir_ / "app"), "old, read-only");
  EXPECT_EQ(test::tempFilesIn(dir_.path()), std::vector<std::string>{});
}

// Wine turns SIGINT into CTRL_C_EVENT, run on a thread of its own as Windows
// runs the console control handler.
TEST_F(WindowsRun, CtrlCInMidDownloadRemovesTheTemporaryFile) {
  writeFile(dir_ / "app", "old release");
  const std::string fresh(1024 * 1024, 'n');
  // The whole length announced, the first half sent, then the line held.
  publish("/app", fresh);
  site_.route("/app", test::stallInBody(fresh, fresh.size() / 2));
  writeConfig(dir_.path(), {{"app", site_.url("/app")}});

  test::StartedProgram started = test::startProgram(exe_);
  bool partial = false;
  for (int i = 0; i < 500 && !partial; ++i) {
    partial = !test::tempFilesIn(dir_.path()).empty();
    if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The handler is installed before the first entry, so the file it removes
  // is known by now; a short pause lets the bytes before the stall arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(started.pid(), SIGINT);
  test::ProgramResult result = started.wait();

  ASSERT_TRUE(partial) << "no temporary file appeared; stderr: " << result.err;
  // The default handler ends the process (with STATUS_CONTROL_C_EXIT on
  // Windows; Wine's ends it with 0), before any outcome line.
  EXPECT_EQ(result.signal, 0) << "ended by the handler's default, not by the signal";
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(dir_ / "app"), "old release");
  EXPECT_EQ(test::tempFilesIn(dir_.path()), std::vector<std::string>{});
}

// Names that Windows programs cannot open (the system drops a final dot or
// blank, and reads a reserved device name as the device) are refused before
// anything is requested, in a short path and in one past the classic limit,
// which the program reaches through the "\\?\" form; names close to them are
// ordinary files. A file an earlier version kept under such a name stays.
TEST_F(WindowsRun, NamesWindowsProgramsCannotOpenAreRefusedAtEveryLength) {
  const std::string dotOrBlank =
      " has an element ending in a dot or a blank, which Windows programs cannot open";
  const struct Name {
    std::string name;
    std::string refusal;  // after "path %q"; empty: downloaded
  } names[] = {
      {"file.", dotOrBlank},
      {"x ", dotOrBlank},
      {"sub. /f", dotOrBlank},
      {"NUL", " names the Windows device NUL"},
      {"sub/Aux.txt", " names the Windows device AUX"},
      {"com1.log", " names the Windows device COM1"},
      {"nul2.txt", ""},
      {"x.y", ""},
  };
  std::string deep;
  for (int i = 0; i < 4; ++i) deep += std::string(60, static_cast<char>('a' + i)) + "/";
  ASSERT_GT(root_.size() + deep.size(), 260u) << "the deep names must pass MAX_PATH";
  std::vector<test::ConfigEntry> entries;
  std::string out;
  std::string err;
  for (const std::string& folder : {std::string(), deep}) {
    for (const Name& name : names) {
      const std::string path = folder + name.name;
      const std::string served = "/" + std::to_string(entries.size());
      publish(served, "body of " + path);
      entries.push_back({path, site_.url(served)});
      if (name.refusal.empty()) {
        out += "downloaded " + path + "\n";
      } else {
        err += "- " + path + ": path \"" + path + "\"" + name.refusal + "\n";
      }
    }
  }
  test::writeConfig(dir_.path(), entries);
  // Where an earlier version kept "file.", which this run must leave as it is.
  writeFile(dir_ / "file.", "kept by an earlier version");

  auto result = test::runProgram(exe_);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err + "error: one or more files failed\n");
  for (const std::string& folder : {std::string(), deep}) {
    SCOPED_TRACE(folder);
    const fs::path base = dir_ / folder;
    for (const Name& name : names) {
      if (name.refusal.empty()) {
        EXPECT_EQ(readFile(base / name.name), "body of " + folder + name.name);
      } else if (folder.empty() && name.name == "file.") {
        EXPECT_EQ(readFile(base / name.name), "kept by an earlier version");
      } else {
        EXPECT_FALSE(fs::exists(base / name.name)) << name.name;
      }
    }
    for (const char* created : {"sub. ", "sub", "x"}) {
      EXPECT_FALSE(fs::exists(base / created)) << created;
    }
    EXPECT_EQ(test::tempFilesIn(base), std::vector<std::string>{});
  }
  // Only the two ordinary names of each length were asked for.
  std::vector<std::string> asked = site_.requests();
  EXPECT_EQ(asked.size(), 2u * 2u * 2u) << ::testing::PrintToString(asked);
}

// Without administrator rights a volume cannot be flushed whole (Wine never
// opens "\\.\Z:" for writing), so a new file is flushed through its own
// handle before its rename: the flush is seen on the temporary name, and one
// that fails fails the entry and leaves nothing behind.
TEST_F(WindowsRun, NewFileIsFlushedBeforeItsRenameWhenTheVolumeCannotBe) {
  publish("/app", "a new file");
  writeConfig(dir_.path(), {{"app", site_.url("/app")}});
  test::TempDir traces;
  const std::string tempPrefix = (fs::canonical(dir_.path()) / "app.").string();

  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the flush fails" : "the flush succeeds");
    const std::string trace = (traces / (failing ? "failing" : "plain")).string();
    test::RunOptions options;
    options.wrapper = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=fsync"};
    if (failing) options.wrapper.push_back("-e" + std::string("inject=fsync:error=EIO"));

    auto result = test::runProgram(exe_, options);

    // fsync(FD</dir/app.NUMBER.tmp>) = RESULT
    bool flushedTemp = false;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = line.find("fsync(");
      if (at == std::string::npos) continue;
      std::size_t name = line.find('<', at);
      if (name != std::string::npos && line.compare(name + 1, tempPrefix.size(), tempPrefix) == 0 &&
          line.find(".tmp>)", name) != std::string::npos) {
        flushedTemp = true;
      }
    }
    EXPECT_TRUE(flushedTemp) << readFile(trace);
    if (!failing) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.out, "downloaded app\n");
      EXPECT_EQ(readFile(dir_ / "app"), "a new file");
      fs::remove(dir_ / "app");
    } else {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with("- app: write temp file: sync " + root_ + "\\app."))
          << result.err;
      EXPECT_FALSE(fs::exists(dir_ / "app"));
    }
    EXPECT_EQ(test::tempFilesIn(dir_.path()), std::vector<std::string>{});
  }
}

TEST_F(WindowsRun, TargetHeldOpenByAnotherProgramIsNotReplaced) {
  GTEST_SKIP() << "under Wine: Wine 8 lets a rename replace a file that another program holds "
                  "open, which Windows refuses";
}

}  // namespace
}  // namespace talvoro
