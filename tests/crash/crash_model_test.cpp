// The crash model on hand-written operations, without FUSE: what each kind
// of flush keeps, and what an unflushed change may lose.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/crash_model.h"
#include "support/temp_dir.h"

namespace talvoro::crash {
namespace {

using Kind = Operation::Kind;

Operation create(const std::string& path, std::uint64_t inode) {
  return {Kind::create, path, "", inode, 0, ""};
}
Operation mkdir(const std::string& path, std::uint64_t inode) {
  return {Kind::mkdir, path, "", inode, 0, ""};
}
Operation write(std::uint64_t inode, std::uint64_t offset, const std::string& data) {
  return {Kind::write, "", "", inode, offset, data};
}
Operation fsync(std::uint64_t inode) { return {Kind::fsync, "", "", inode, 0, ""}; }
Operation rename(const std::string& from, const std::string& to) {
  return {Kind::rename, from, to, 0, 0, ""};
}
Operation fsyncdir(const std::string& path) { return {Kind::fsyncdir, path, "", 0, 0, ""}; }
Operation syncfs() { return {Kind::syncfs, "/", "", 0, 0, ""}; }

struct Case {
  const char* name;
  std::vector<Operation> operations;
  const char* path;                // watched
  std::set<std::string> contents;  // what `path` may hold after them; "-" for missing
};

TEST(CrashModel, FlushesKeepWhatTheyCoverAndNothingElse) {
  const std::vector<Case> cases = {
      {"replacement renamed unflushed",
       {create("/a.tmp", 1), write(1, 0, "new-"), write(1, 4, "data"), rename("/a.tmp", "/a")},
       "a",
       {"old", "", "new-", "new-data"}},
      {"replacement flushed, then renamed",
       {create("/a.tmp", 1), write(1, 0, "new-"), write(1, 4, "data"), fsync(1),
        rename("/a.tmp", "/a")},
       "a",
       {"old", "new-data"}},
      {"replacement flushed, renamed, directory flushed",
       {create("/a.tmp", 1), write(1, 0, "new-data"), fsync(1), rename("/a.tmp", "/a"),
        fsyncdir("/")},
       "a",
       {"new-data"}},
      {"new file in a new directory, unflushed",
       {mkdir("/d", 5), create("/d/f", 6), write(6, 0, "x")},
       "d/f",
       {"-", "", "x"}},
      {"file flushed but not its new name",
       {mkdir("/d", 5), create("/d/f", 6), write(6, 0, "x"), fsync(6), fsyncdir("/d")},
       "d/f",
       {"-", "x"}},
      {"everything after syncfs",
       {mkdir("/d", 5), create("/d/f", 6), write(6, 0, "x"), syncfs()},
       "d/f",
       {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    test::writeFile(root / "a", "old");
    CrashModel model(root.path());
    for (const Operation& op : c.operations) model.apply(op);
    std::set<std::string> contents;
    for (const CrashState& state : model.crashStates({c.path})) {
      auto found = state.files.find(c.path);
      contents.insert(found == state.files.end() ? "-" : *found->second);
    }
    EXPECT_EQ(contents, c.contents);
  }
}

TEST(CrashModel, RenameAcrossDirectoriesIsRefused) {
  test::TempDir root;
  CrashModel model(root.path());
  model.apply(mkdir("/d", 5));
  model.apply(create("/f", 6));
  EXPECT_THROW(model.apply(rename("/f", "/d/f")), std::runtime_error);
}

}  // namespace
}  // namespace talvoro::crash
