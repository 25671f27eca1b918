/*
 * Keeps an in-memory model of a directory tree so that tests can list every state a crash could
 * leave on disk. The constructor loads a real tree as the durable ("flushed") state. `apply` then
 * records each Operation as an unflushed change: byte writes and truncations per file, and name
 * adds, removals and moves per directory. fsync, fsyncdir and syncfs fold those changes into the
 * flushed state. `crashStates` lets each changed directory keep any prefix of its name changes and
 * each watched file any prefix of its data changes, then walks from directory 0, the root, to
 * build each resulting tree. Files are found by inode through fileByInode_ and directories by path
 * through their current names.
 */
#include "crash/crash_model.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "support/temp_dir.h"

namespace talvoro::crash {
namespace {

namespace fs = std::filesystem;
using Kind = Operation::Kind;

// Uses lstat, so a symbolic link is not followed, and throws when the path cannot be read.
std::uint64_t inodeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info.st_ino;
}

// "/a/b/c" -> {"a", "b", "c"}; "/" -> {}.
std::vector<std::string> elementsOf(const std::string& path) {
  std::vector<std::string> elements;
  // The `<=` lets the element after the last slash be taken when the search runs off the end.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) elements.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return elements;
}

// Steps through every combination of choices 0..counts[i], the first fastest;
// false once all were seen.
bool nextCombination(std::vector<std::size_t>& choice, const std::vector<std::size_t>& counts) {
  for (std::size_t i = 0; i < choice.size(); ++i) {
    if (choice[i] < counts[i]) {
      ++choice[i];
      return true;
    }
    choice[i] = 0;
  }
  return false;
}

}  // namespace

CrashModel::CrashModel(const fs::path& root) {
  // Index 0 must be the root before loading, since every path lookup starts there.
  directories_.emplace_back();
  load(root, 0);
}

// The tree on disk becomes the durable state, so each name goes into flushed and current is copied
// from it at the end. Every file's content is a shared, immutable string.
void CrashModel::load(const fs::path& directory, std::size_t index) {
  for (const auto& item : fs::directory_iterator(directory)) {
    std::string name = item.path().filename().string();
    if (item.is_symlink()) throw std::runtime_error("symbolic links are not modelled");
    if (item.is_directory()) {
      directories_.emplace_back();
      // The child is looked up by index rather than held by reference, since emplace_back in the
      // recursion can move the vector's storage.
      std::size_t child = directories_.size() - 1;
      directories_[index].flushed[name] = {true, child};
      load(item.path(), child);
    } else {
      files_.push_back({std::make_shared<const std::string>(test::readFile(item.path())), {}, {}});
      std::size_t file = files_.size() - 1;
      // Later operations name files by inode, so the inode from disk is mapped to the new file's
      // index.
      fileByInode_[inodeOf(item.path())] = file;
      directories_[index].flushed[name] = {false, file};
    }
  }
  directories_[index].current = directories_[index].flushed;
}

// Walks current names, so a path follows every applied rename and removal, flushed or not. A name
// that is missing or is a file throws.
std::size_t CrashModel::directoryAt(const std::string& path) const {
  std::size_t at = 0;
  for (const std::string& element : elementsOf(path)) {
    const Entries& entries = directories_[at].current;
    auto found = entries.find(element);
    if (found == entries.end() || !found->second.isDirectory) {
      throw std::runtime_error("no directory " + path + " in the model");
    }
    at = found->second.index;
  }
  return at;
}

// "/d/x" becomes (index of "/d", "x"), and "/x" resolves to the root. A path with no slash or a
// trailing slash throws.
std::pair<std::size_t, std::string> CrashModel::parentOf(const std::string& path) const {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    throw std::runtime_error("path " + path + " names no entry");
  }
  return {directoryAt(path.substr(0, slash)), path.substr(slash + 1)};
}

CrashModel::FileNode& CrashModel::fileOf(std::uint64_t inode) {
  auto found = fileByInode_.find(inode);
  if (found == fileByInode_.end()) {
    throw std::runtime_error("inode " + std::to_string(inode) + " is not in the model");
  }
  return files_[found->second];
}

// The name is visible at once in current, and the logged add lets a crash state drop it.
void CrashModel::addName(std::size_t directory, const std::string& name, Entry entry) {
  DirNode& node = directories_[directory];
  node.current[name] = entry;
  node.unflushed.push_back({NameChange::Kind::add, name, "", entry});
}

void CrashModel::flushFile(FileNode& file) {
  // Applies every logged change, then clears the cache, since its keys count changes in the log
  // just emptied.
  file.flushed = withChanges(file, file.unflushed.size());
  file.unflushed.clear();
  file.withPrefix.clear();
}

void CrashModel::flushDirectory(DirNode& directory) {
  // current already holds the effect of every logged name change, so it becomes the flushed state
  // as is.
  directory.flushed = directory.current;
  directory.unflushed.clear();
}

void CrashModel::apply(const Operation& op) {
  switch (op.kind) {
    case Kind::create: {
      auto [directory, name] = parentOf(op.path);
      // A created file starts empty and is registered under the inode the operation reports.
      files_.push_back({std::make_shared<const std::string>(), {}, {}});
      fileByInode_[op.inode] = files_.size() - 1;
      addName(directory, name, {false, files_.size() - 1});
      return;
    }
    case Kind::mkdir: {
      auto [directory, name] = parentOf(op.path);
      directories_.emplace_back();
      addName(directory, name, {true, directories_.size() - 1});
      return;
    }
    // Only the name goes; the node stays in its vector, so indexes held elsewhere remain valid.
    case Kind::unlink:
    case Kind::rmdir: {
      auto [directory, name] = parentOf(op.path);
      DirNode& node = directories_[directory];
      if (node.current.erase(name) == 0) throw std::runtime_error(op.path + " is not in the model");
      node.unflushed.push_back({NameChange::Kind::remove, name, "", {}});
      return;
    }
    case Kind::rename: {
      auto [from, oldName] = parentOf(op.path);
      auto [to, newName] = parentOf(op.newPath);
      if (from != to) throw std::runtime_error("a rename across directories is not modelled");
      DirNode& node = directories_[from];
      auto found = node.current.find(oldName);
      if (found == node.current.end()) throw std::runtime_error(op.path + " is not in the model");
      Entry entry = found->second;
      node.current.erase(found);
      // Assigning by name replaces any entry already called newName, and the move is logged so a
      // crash can undo it.
      node.current[newName] = entry;
      node.unflushed.push_back({NameChange::Kind::move, oldName, newName, {}});
      return;
    }
    case Kind::write:
      fileOf(op.inode).unflushed.push_back({false, op.offset, op.data});
      return;
    case Kind::truncate:
      fileOf(op.inode).unflushed.push_back({true, op.offset, ""});
      return;
    case Kind::fsync:
      flushFile(fileOf(op.inode));
      return;
    case Kind::fsyncdir:
      flushDirectory(directories_[directoryAt(op.path)]);
      return;
    case Kind::syncfs:
      for (FileNode& file : files_) flushFile(file);
      for (DirNode& directory : directories_) flushDirectory(directory);
      return;
    case Kind::refused:
    case Kind::failed:
      return;
  }
}

// The result for each count is cached in withPrefix, so many crash states share one string. A
// write past the end pads with zero bytes: "abc" with "XY" written at offset 5 becomes
// "abc\0\0XY". A truncate to a larger size also pads with zeros.
std::shared_ptr<const std::string> CrashModel::withChanges(const FileNode& file,
                                                           std::size_t count) {
  if (count == 0) return file.flushed;
  std::shared_ptr<const std::string>& cached = file.withPrefix[count];
  if (cached) return cached;
  auto content = std::make_shared<std::string>(*file.flushed);
  for (std::size_t i = 0; i < count; ++i) {
    const Change& change = file.unflushed[i];
    if (change.truncate) {
      content->resize(change.offset);
      continue;
    }
    std::size_t end = change.offset + change.data.size();
    if (content->size() < end) content->resize(end);
    content->replace(change.offset, change.data.size(), change.data);
  }
  cached = content;
  return cached;
}

// Replays the first count logged changes onto the flushed names; a move whose name is missing
// throws from at().
CrashModel::Entries CrashModel::withNameChanges(const DirNode& directory, std::size_t count) {
  Entries entries = directory.flushed;
  for (std::size_t i = 0; i < count; ++i) {
    const NameChange& change = directory.unflushed[i];
    switch (change.kind) {
      case NameChange::Kind::add:
        entries[change.name] = change.entry;
        break;
      case NameChange::Kind::remove:
        entries.erase(change.name);
        break;
      case NameChange::Kind::move: {
        Entry entry = entries.at(change.name);
        entries.erase(change.name);
        entries[change.newName] = entry;
        break;
      }
    }
  }
  return entries;
}

// The result has one state for each choice of name-change prefix per changed directory, times each
// choice of data-change prefix per watched file that is reachable and has unflushed changes.
// Unwatched files always appear with all their changes. Throws once the count exceeds limit.
std::vector<CrashState> CrashModel::crashStates(const std::set<std::string>& watched,
                                                std::size_t limit) const {
  // Every directory's possible entries, one list per prefix of its changes.
  std::vector<std::size_t> changedDirectories;
  std::vector<std::size_t> directoryCounts;
  std::vector<std::vector<Entries>> prefixes(directories_.size());
  for (std::size_t i = 0; i < directories_.size(); ++i) {
    const DirNode& node = directories_[i];
    for (std::size_t count = 0; count <= node.unflushed.size(); ++count) {
      prefixes[i].push_back(withNameChanges(node, count));
    }
    if (!node.unflushed.empty()) {
      changedDirectories.push_back(i);
      directoryCounts.push_back(node.unflushed.size());
    }
  }

  std::vector<CrashState> states;
  std::vector<std::size_t> directoryChoice(changedDirectories.size(), 0);
  do {
    // Directories without logged changes keep choice 0, which is their flushed names.
    std::vector<std::size_t> chosen(directories_.size(), 0);
    for (std::size_t i = 0; i < changedDirectories.size(); ++i) {
      chosen[changedDirectories[i]] = directoryChoice[i];
    }
    // The names reachable from the root under this choice.
    std::vector<std::pair<std::string, std::size_t>> reachable;
    std::set<std::string> reachedDirectories;
    // Builds paths relative to the root with no leading slash, such as "d/x"; watched must use the
    // same form to match. A directory hidden by the chosen prefix hides its whole subtree.
    auto walk = [&](auto& self, std::size_t directory, const std::string& prefix) -> void {
      for (const auto& [name, entry] : prefixes[directory][chosen[directory]]) {
        std::string path = prefix + name;
        if (entry.isDirectory) {
          reachedDirectories.insert(path);
          self(self, entry.index, path + "/");
        } else {
          reachable.emplace_back(path, entry.index);
        }
      }
    };
    walk(walk, 0, "");

    std::vector<std::size_t> varied;  // indexes into `reachable`
    std::vector<std::size_t> fileCounts;
    for (std::size_t i = 0; i < reachable.size(); ++i) {
      const FileNode& file = files_[reachable[i].second];
      if (watched.contains(reachable[i].first) && !file.unflushed.empty()) {
        varied.push_back(i);
        fileCounts.push_back(file.unflushed.size());
      }
    }
    std::vector<std::size_t> fileChoice(varied.size(), 0);
    do {
      CrashState state;
      state.directories = reachedDirectories;
      for (const auto& [path, file] : reachable) {
        // First every reachable file gets all its changes, then the varied ones are overwritten
        // with their chosen prefix.
        state.files[path] = withChanges(files_[file], files_[file].unflushed.size());
      }
      for (std::size_t i = 0; i < varied.size(); ++i) {
        const auto& [path, file] = reachable[varied[i]];
        state.files[path] = withChanges(files_[file], fileChoice[i]);
      }
      states.push_back(std::move(state));
      // The check follows the push, so up to limit states are allowed and state limit + 1 throws.
      if (states.size() > limit) {
        throw std::runtime_error("more than " + std::to_string(limit) + " crash states");
      }
    } while (nextCombination(fileChoice, fileCounts));
  } while (nextCombination(directoryChoice, directoryCounts));
  return states;
}

}  // namespace talvoro::crash
