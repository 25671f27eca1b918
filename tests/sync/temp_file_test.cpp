/*
 * Tests how createTempFile names and creates temporary files, and how tempNamePattern builds the
 * name patterns. The last star in a pattern becomes the decimal form of a number from an injected
 * random source, and the file is created with mode 0600. A name that already exists makes it draw
 * again, up to kMaxTempAttempts times, while any other open error ends the call at once.
 * FixedDraws scripts the drawn numbers and counts the draws. A TempFile deletes its file when
 * destroyed, unless renameOver has already moved it.
 */
#include "sync/temp_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "os/os_error.h"
#include "support/run_files.h"
#include "support/temp_dir.h"
#include "support/text_shape.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

// Hands out `numbers` in order, repeating the last one, and counts the draws.
struct FixedDraws {
  std::vector<std::uint32_t> numbers;
  int draws = 0;

  RandomU32 source() {
    // The lambda captures `this`, so the FixedDraws must outlive every source it hands out.
    return [this] {
      // Clamping to the last index repeats the final number. With {5, 5, 7}, draws 0, 1 and 2 give
      // 5, 5 and 7, and every later draw gives 7. `numbers` must not be empty.
      std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(draws), numbers.size() - 1);
      ++draws;
      return numbers[i];
    };
  }
};

using test::modeOf;

TEST(TempFile, NameIsThePatternWithTheDrawnNumberCreatedPrivate) {
  test::TempDir dir;
  FixedDraws fixed{{907}};

  auto file = createTempFile(posixPathRules(), dir.str(), "app.exe.*.tmp", fixed.source());

  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->path(), dir.str() + "/app.exe.907.tmp");
  EXPECT_TRUE(file->file().isOpen());
  // 0600 means only the owner can read and write the file.
  EXPECT_EQ(modeOf(file->path()), 0600u);
  EXPECT_EQ(fixed.draws, 1);
}

TEST(TempFile, LargestNumberAndTheSeededSourceGiveDecimalNames) {
  test::TempDir dir;
  FixedDraws fixed{{4294967295u}};
  auto largest = createTempFile(posixPathRules(), dir.str(), "a.*.tmp", fixed.source());
  ASSERT_TRUE(largest) << largest.error().message();
  EXPECT_EQ(largest->path(), dir.str() + "/a.4294967295.tmp");

  auto seeded = createTempFile(posixPathRules(), dir.str(), "a.*.tmp", seededRandomU32());
  ASSERT_TRUE(seeded) << seeded.error().message();
  std::string name = fs::path(seeded->path()).filename().string();
  EXPECT_TRUE(test::matchesShape("a.@.tmp", name)) << name;
  // Drops the 2-byte "a." prefix and the 4-byte ".tmp" suffix. "a.123.tmp" has 9 bytes and keeps 3
  // of them, "123".
  std::string number = name.substr(2, name.size() - 6);
  // A 32-bit number has at most 10 decimal digits (4294967295) and no leading zero unless it is 0
  // itself.
  EXPECT_TRUE(number.size() <= 10 && (number == "0" || number[0] != '0')) << name;
}

TEST(TempFile, OnlyTheLastStarTakesTheNumber) {
  test::TempDir dir;
  FixedDraws fixed{{3}};
  // The first star in "we*rd" stays in the name as a literal character.
  auto file = createTempFile(posixPathRules(), dir.str(), "we*rd.*.tmp", fixed.source());
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->path(), dir.str() + "/we*rd.3.tmp");
}

TEST(TempFile, ExistingNameIsSkippedForAFreshDrawAndLeftUntouched) {
  test::TempDir dir;
  test::writeFile(dir / "app.5.tmp", "someone else's");
  // The first 5 clashes with the existing file and the second 5 still clashes, so the third draw,
  // 7, is used.
  FixedDraws fixed{{5, 5, 7}};

  auto file = createTempFile(posixPathRules(), dir.str(), "app.*.tmp", fixed.source());

  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->path(), dir.str() + "/app.7.tmp");
  EXPECT_EQ(fixed.draws, 3);
  EXPECT_EQ(test::readFile(dir / "app.5.tmp"), "someone else's");
}

TEST(TempFile, GivesUpAfterTenThousandClashesWithThePattern) {
  test::TempDir dir;
  test::writeFile(dir / "app.1.tmp", "");
  FixedDraws fixed{{1}};

  // Every draw gives 1, which always clashes. The error names the pattern, not one concrete name.
  auto file = createTempFile(posixPathRules(), dir.str(), "app.*.tmp", fixed.source());

  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "createtemp " + dir.str() + "/app.*.tmp: File exists");
  EXPECT_TRUE(isAlreadyExists(file.error()));
  EXPECT_EQ(fixed.draws, kMaxTempAttempts);
  EXPECT_EQ(kMaxTempAttempts, 10000);
}

TEST(TempFile, OtherFailureStopsAtOnce) {
  test::TempDir dir;
  FixedDraws fixed{{1, 2}};

  // The missing directory makes the first open fail with "not found". No further draw follows, and
  // the error names the concrete path.
  auto file =
      createTempFile(posixPathRules(), (dir / "missing").string(), "app.*.tmp", fixed.source());

  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(),
            "open " + dir.str() + "/missing/app.1.tmp: No such file or directory");
  EXPECT_TRUE(isNotFound(file.error()));
  EXPECT_EQ(fixed.draws, 1);
}

// Repeats `piece` `count` times. A count of zero gives an empty string.
std::string times(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The base is cut to the limit minus 15, the length of ".4294967295.tmp". So 255 keeps 240 units
// and 20 keeps 5. Counting in bytes, 240 bytes hold 120 two-byte, 80 three-byte or 60 four-byte
// characters. "a" plus 120 é would take 241 bytes, so one é is dropped.
TEST(TempFile, PatternShortensLongNamesAtACharacterBoundaryToFitTheLimit) {
  const NameLimit bytes{255, NameLimit::Unit::utf8Byte};
  const NameLimit utf16{255, NameLimit::Unit::utf16Unit};
  const std::string e = "\xC3\xA9";              // é, 2 bytes, 1 UTF-16 unit
  const std::string ri = "\xE6\x97\xA5";         // 日, 3 bytes, 1 unit
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, 2 units (a surrogate pair)
  struct Row {
    std::string name;
    std::string base;
    NameLimit limit;
    std::string kept;  // the base as the pattern keeps it
  } rows[] = {
      {"short", "app.exe", bytes, "app.exe"},
      {"240 bytes fit exactly", std::string(240, 'a'), bytes, std::string(240, 'a')},
      {"245 bytes", std::string(245, 'a'), bytes, std::string(240, 'a')},
      {"two-byte characters", times(e, 122), bytes, times(e, 120)},
      {"a two-byte character is not split", "a" + times(e, 120), bytes, "a" + times(e, 119)},
      {"three-byte characters", times(ri, 100), bytes, times(ri, 80)},
      {"four-byte characters", times(emoji, 100), bytes, times(emoji, 60)},
      {"bytes that are not UTF-8", std::string(250, '\xFF'), bytes, std::string(240, '\xFF')},
      {"UTF-16: two-byte characters are one unit", times(e, 200), utf16, times(e, 200)},
      {"UTF-16: 241 units", std::string(241, 'a'), utf16, std::string(240, 'a')},
      {"UTF-16: a surrogate pair is not split", "a" + times(emoji, 120), utf16,
       "a" + times(emoji, 119)},
      {"a small limit", "abcdefgh", {20, NameLimit::Unit::utf8Byte}, "abcde"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tempNamePattern(row.base, row.limit), row.kept + ".*.tmp");
  }
}

TEST(TempFile, DroppedIsRemovedRenamedIsLetGo) {
  test::TempDir dir;
  FixedDraws fixed{{1, 2}};
  std::string dropped;
  {
    auto file = createTempFile(posixPathRules(), dir.str(), "app.*.tmp", fixed.source());
    ASSERT_TRUE(file) << file.error().message();
    dropped = file->path();
  }
  // Leaving the scope destroyed the TempFile, which deleted its file.
  EXPECT_FALSE(fs::exists(dropped));

  std::string renamed;
  {
    auto file = createTempFile(posixPathRules(), dir.str(), "app.*.tmp", fixed.source());
    ASSERT_TRUE(file) << file.error().message();
    renamed = file->path();
    // write and close return a value that is false on success.
    ASSERT_FALSE(file->file().write(std::string_view("new")));
    ASSERT_FALSE(file->file().close());
    ASSERT_FALSE(file->renameOver(dir.str() + "/app"));
    // Another run draws the same name once it is free again.
    test::writeFile(renamed, "another run's");
  }
  EXPECT_EQ(test::readFile(dir / "app"), "new");
  // The content written after the rename survives the TempFile's destruction, so the destructor no
  // longer deletes the drawn path once renameOver has succeeded.
  EXPECT_EQ(test::readFile(renamed), "another run's");
}

}  // namespace
}  // namespace talvoro
