// decodeConfig: the first YAML document into a Config, by exact key names.
// Type problems and repeated keys are collected, one line each, so that one
// run shows the author everything to fix; syntax and encoding errors come from
// the tree reader alone.
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "config/config.h"
#include "config/yaml_number.h"
#include "config/yaml_tree.h"

namespace talvoro {
namespace {

// Longer texts are cut in messages; the line number finds the rest.
constexpr std::size_t kShownTextLimit = 40;

// Without aliases the texts taken from a file are at most 1.5 times its size
// (UTF-16 to UTF-8, or "\L" to U+2028). More than twice can only be aliases
// repeating text, refused so that a small file cannot exhaust memory.
constexpr std::size_t kTextPerInputByte = 2;

std::string shownText(std::string_view text) {
  if (text.size() <= kShownTextLimit) return quote(text);
  std::size_t cut = kShownTextLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return quote(text.substr(0, cut)) + "...";
}

// How a value is named in a message: a scalar by its text.
std::string describe(const YamlNode& node) {
  switch (node.kind) {
    case YamlKind::kSequence:
      return "a list";
    case YamlKind::kMapping:
      return "a mapping";
    case YamlKind::kScalar:
      break;
  }
  return shownText(node.text);
}

class ConfigDecoder {
 public:
  ConfigDecoder(const YamlTree& tree, std::size_t inputSize)
      : tree_(tree), textBudget_(inputSize * kTextPerInputByte) {}

  Result<Config> decode() {
    if (!tree_.root || isYamlNull(tree_.at(*tree_.root))) return Config{};
    const YamlNode& top = tree_.at(*tree_.root);
    if (top.kind != YamlKind::kMapping) {
      return fail(
          Error(fmt::format("line {}: cannot read {} as the top level (a mapping of settings)",
                            tree_.root->line, describe(top))));
    }
    Config config;
    forEachKey(top, [&](std::string_view key, YamlRef value) {
      if (key == "timeout_seconds") {
        readTimeout(value, config.TimeoutSeconds);
      } else if (key == "user_agent") {
        readText(value, key, config.UserAgent);
      } else if (key == "files") {
        readFiles(value, config.Files);
      }
    });
    if (!problems_.empty()) return fail(Error(fmt::format("{}", fmt::join(problems_, "\n"))));
    return config;
  }

 private:
  void problem(std::size_t line, std::string_view text) {
    problems_.push_back(fmt::format("line {}: {}", line, text));
  }

  // Calls use(key, value) for each key of `mapping` met for the first time. A
  // repeated key, or a key that is not a scalar, is a problem instead.
  template <typename Use>
  void forEachKey(const YamlNode& mapping, Use use) {
    std::unordered_map<std::string_view, std::size_t> firstLine;
    for (std::size_t i = 0; i + 1 < mapping.children.size(); i += 2) {
      const YamlRef keyRef = mapping.children[i];
      const YamlNode& key = tree_.at(keyRef);
      if (key.kind != YamlKind::kScalar) {
        problem(keyRef.line, fmt::format("cannot read {} as a key (text)", describe(key)));
        continue;
      }
      const auto [seen, isNew] = firstLine.try_emplace(key.text, keyRef.line);
      if (!isNew) {
        problem(keyRef.line, fmt::format("key {} already set in this mapping (first on line {})",
                                         shownText(key.text), seen->second));
        continue;
      }
      use(std::string_view(key.text), mapping.children[i + 1]);
    }
  }

  void readTimeout(YamlRef value, std::int64_t& out) {
    const YamlNode& node = tree_.at(value);
    if (isYamlNull(node)) return;
    if (node.kind == YamlKind::kScalar && node.plain) {
      const auto number = readYamlWholeNumber(node.text);
      if (number) {
        out = *number;
        return;
      }
      if (number.error() == YamlNumberProblem::kTooLarge) {
        problem(value.line,
                fmt::format("timeout_seconds {} is larger than {}", shownText(node.text),
                            std::numeric_limits<std::int64_t>::max()));
        return;
      }
    }
    problem(value.line,
            fmt::format("cannot read {} as timeout_seconds (an unquoted number)", describe(node)));
  }

  void readText(YamlRef value, std::string_view key, std::string& out) {
    const YamlNode& node = tree_.at(value);
    if (node.kind != YamlKind::kScalar) {
      problem(value.line, fmt::format("cannot read {} as {} (text)", describe(node), key));
      return;
    }
    if (isYamlNull(node)) return;
    if (spend(node.text.size(), value.line)) out = node.text;
  }

  void readFiles(YamlRef value, std::vector<FileConfig>& out) {
    const YamlNode& node = tree_.at(value);
    if (isYamlNull(node)) return;
    if (node.kind != YamlKind::kSequence) {
      problem(value.line,
              fmt::format("cannot read {} as files (a list of entries)", describe(node)));
      return;
    }
    for (const YamlRef item : node.children) {
      const YamlNode& entry = tree_.at(item);
      if (isYamlNull(entry)) continue;
      if (entry.kind != YamlKind::kMapping) {
        problem(item.line, fmt::format("cannot read {} as an entry of files (a mapping with path "
                                       "and url)",
                                       describe(entry)));
        continue;
      }
      readEntry(item, out);
    }
  }

  // An entry met again through an alias is copied from its first reading, so
  // its keys are walked, and its problems told, only once.
  void readEntry(YamlRef item, std::vector<FileConfig>& out) {
    const auto [first, isNew] = entryPositions_.try_emplace(item.node, out.size());
    if (!isNew) {
      FileConfig copy = out[first->second];
      if (spend(copy.Path.size() + copy.URL.size(), item.line)) out.push_back(std::move(copy));
      return;
    }
    FileConfig file;
    forEachKey(tree_.at(item), [&](std::string_view key, YamlRef value) {
      if (key == "path") {
        readText(value, key, file.Path);
      } else if (key == "url") {
        readText(value, key, file.URL);
      }
    });
    out.push_back(std::move(file));
  }

  // Takes `size` bytes of text from the budget; false, with one problem for
  // the whole file, once the budget is spent.
  bool spend(std::size_t size, std::size_t line) {
    if (size <= textBudget_) {
      textBudget_ -= size;
      return true;
    }
    if (!overBudget_) problem(line, "aliases repeat more text than twice the size of the file");
    overBudget_ = true;
    return false;
  }

  const YamlTree& tree_;
  std::size_t textBudget_;
  bool overBudget_ = false;
  // Node of each entry read so far -> its position in Files.
  std::unordered_map<std::size_t, std::size_t> entryPositions_;
  std::vector<std::string> problems_;
};

}  // namespace

Result<Config> decodeConfig(std::string_view bytes) {
  Result<YamlTree> tree = readFirstYamlDocument(bytes);
  if (!tree) return fail(tree.error());
  return ConfigDecoder(*tree, bytes.size()).decode();
}

}  // namespace talvoro
