// What a power cut may leave of a file system, replayed from recorded
// operations.
//
// The model is adversarial but legal for a POSIX file system on a device that
// keeps what it reports as flushed:
//   - what a flush covered survives: an fsync or fdatasync of a file keeps its
//     data (writes and truncates), an fsync of a directory keeps the name
//     operations done in it (creates, mkdirs, unlinks, rmdirs, renames), and a
//     syncfs keeps everything done before it;
//   - of a file's writes and truncates since its last flush, any prefix in
//     order survived, from none to all (so a file may be empty, cut short or
//     complete); a flush of the file does not keep its name;
//   - of the name operations in a directory since its last flush, any prefix in
//     order happened, independently of the other directories and of the files'
//     data; a directory whose mkdir did not survive takes its entries with it.
// The tree found before the first operation counts as flushed. A rename must
// stay within one directory (others are refused, not modelled); hard links,
// symbolic links and permission bits are outside the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crash/recording.h"

namespace talvoro::crash {

// One state a crash could leave: every file reachable by name, with its
// content, and every directory, by paths relative to the root ("a/b").
struct CrashState {
  std::map<std::string, std::shared_ptr<const std::string>> files;
  std::set<std::string> directories;
};

class CrashModel {
 public:
  // Takes the tree under `root` as it is now (regular files and
  // directories only), all of it flushed.
  explicit CrashModel(const std::filesystem::path& root);

  // Applies the next recorded operation. Throws std::runtime_error for one
  // outside the model or naming something it does not know.
  void apply(const Operation& operation);

  // Every state a power cut right now could leave under the model, with one
  // bound on the files' choices: a file reachable at one of the `watched`
  // paths is taken at every prefix of its unflushed changes, any other file
  // (a temporary file, a log) with all of them. Throws std::runtime_error past
  // `limit` states.
  std::vector<CrashState> crashStates(const std::set<std::string>& watched,
                                      std::size_t limit = 100000) const;

 private:
  struct Entry {
    bool isDirectory;
    std::size_t index;  // into files_ or directories_
  };
  struct Change {  // a write, or a truncate when `truncate` is set
    bool truncate;
    std::uint64_t offset;  // a truncate's new size
    std::string data;
  };
  struct FileNode {
    std::shared_ptr<const std::string> flushed;
    std::vector<Change> unflushed;
    // The content with the first n unflushed changes, by n, built once until
    // the next flush, so that the states of every crash point share it.
    mutable std::map<std::size_t, std::shared_ptr<const std::string>> withPrefix;
  };
  struct NameChange {
    enum class Kind { add, remove, move } kind;
    std::string name;
    std::string newName;  // move
    Entry entry{};        // add
  };
  using Entries = std::map<std::string, Entry>;
  struct DirNode {
    Entries flushed;
    Entries current;
    std::vector<NameChange> unflushed;
  };

  void load(const std::filesystem::path& directory, std::size_t index);
  // The directory holding `path` and the last name of it.
  std::pair<std::size_t, std::string> parentOf(const std::string& path) const;
  std::size_t directoryAt(const std::string& path) const;
  FileNode& fileOf(std::uint64_t inode);
  void addName(std::size_t directory, const std::string& name, Entry entry);
  void flushFile(FileNode& file);
  void flushDirectory(DirNode& directory);

  static std::shared_ptr<const std::string> withChanges(const FileNode& file, std::size_t count);
  static Entries withNameChanges(const DirNode& directory, std::size_t count);

  std::vector<FileNode> files_;
  std::vector<DirNode> directories_;  // [0] is the root
  std::map<std::uint64_t, std::size_t> fileByInode_;
};

}  // namespace talvoro::crash
