#include "crash/recording.h"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string_view>

#include "support/temp_dir.h"

namespace talvoro::crash {
namespace {

using Kind = Operation::Kind;

struct Shape {
  Kind kind;
  std::size_t fields;  // after the name
};

const std::map<std::string_view, Shape>& shapes() {
  static const std::map<std::string_view, Shape> table = {
      {"create", {Kind::create, 2}},     {"mkdir", {Kind::mkdir, 2}},
      {"unlink", {Kind::unlink, 1}},     {"rmdir", {Kind::rmdir, 1}},
      {"rename", {Kind::rename, 2}},     {"write", {Kind::write, 3}},
      {"truncate", {Kind::truncate, 2}}, {"fsync", {Kind::fsync, 1}},
      {"fsyncdir", {Kind::fsyncdir, 1}}, {"syncfs", {Kind::syncfs, 1}},
      {"refused", {Kind::refused, 2}},   {"failed", {Kind::failed, 2}},
  };
  return table;
}

std::vector<std::string> splitTabs(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::uint64_t number(const std::string& text) {
  std::size_t used = 0;
  unsigned long long value = std::stoull(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

Operation parse(const std::vector<std::string>& fields) {
  auto shape = shapes().find(fields[0]);
  if (shape == shapes().end() || fields.size() != shape->second.fields + 1) {
    throw std::invalid_argument("unknown record");
  }
  Operation op;
  op.kind = shape->second.kind;
  switch (op.kind) {
    case Kind::create:
    case Kind::mkdir:
      op.path = unescaped(fields[1]);
      op.inode = number(fields[2]);
      break;
    case Kind::unlink:
    case Kind::rmdir:
    case Kind::fsyncdir:
    case Kind::syncfs:
      op.path = unescaped(fields[1]);
      break;
    case Kind::rename:
      op.path = unescaped(fields[1]);
      op.newPath = unescaped(fields[2]);
      break;
    case Kind::write:
    case Kind::truncate:
    case Kind::refused:
    case Kind::failed:
      op.inode = number(fields[1]);
      op.offset = number(fields[2]);
      break;
    case Kind::fsync:
      op.inode = number(fields[1]);
      break;
  }
  return op;
}

}  // namespace

std::vector<Operation> readRecording(const std::filesystem::path& log) {
  const std::string text = test::readFile(log);
  std::vector<Operation> operations;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      throw std::runtime_error("unterminated record at byte " + std::to_string(at));
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> fields = splitTabs(line);
    try {
      operations.push_back(parse(fields));
      if (operations.back().kind == Kind::write) {
        std::uint64_t length = number(fields[3]);
        if (length > text.size() - at) throw std::invalid_argument("data cut short");
        operations.back().data = text.substr(at, length);
        at += length;
      }
    } catch (const std::exception& error) {
      throw std::runtime_error("bad record \"" + line + "\" in " + log.string() + ": " +
                               error.what());
    }
  }
  return operations;
}

std::string describe(const Operation& op) {
  switch (op.kind) {
    case Kind::create:
      return "create " + op.path;
    case Kind::mkdir:
      return "mkdir " + op.path;
    case Kind::unlink:
      return "unlink " + op.path;
    case Kind::rmdir:
      return "rmdir " + op.path;
    case Kind::rename:
      return "rename " + op.path + " " + op.newPath;
    case Kind::write:
      return "write " + std::to_string(op.data.size()) + " bytes at " + std::to_string(op.offset) +
             " to inode " + std::to_string(op.inode);
    case Kind::truncate:
      return "truncate inode " + std::to_string(op.inode) + " to " + std::to_string(op.offset);
    case Kind::fsync:
      return "fsync inode " + std::to_string(op.inode);
    case Kind::fsyncdir:
      return "fsync directory " + op.path;
    case Kind::syncfs:
      return "syncfs";
    case Kind::refused:
      return "refused direct write at " + std::to_string(op.offset) + " to inode " +
             std::to_string(op.inode);
    case Kind::failed:
      return "failed write at " + std::to_string(op.offset) + " to inode " +
             std::to_string(op.inode);
  }
  return "?";
}

}  // namespace talvoro::crash
