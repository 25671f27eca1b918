#include "config/yaml_tree.h"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "base/text.h"

namespace talvoro {
namespace {

// libyaml decodes everything in its raw buffer as soon as it needs one more
// character, so handing it the input in big pieces would let an encoding error
// after the first document fail the load. One byte at a time keeps its
// decoding just a few characters ahead of the parser.
constexpr std::size_t kReadChunk = 1;

// libyaml's scanner checks every open flow collection at every token, so deep
// "[[[[..." costs time quadratic in the depth; no configuration needs more.
constexpr std::size_t kMaxDepth = 256;

constexpr std::string_view kStringTag = "tag:yaml.org,2002:str";
constexpr std::string_view kNonSpecificTag = "!";

int readInput(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead) {
  auto* rest = static_cast<std::string_view*>(data);
  const std::size_t n = std::min({size, kReadChunk, rest->size()});
  if (n > 0) std::memcpy(buffer, rest->data(), n);
  rest->remove_prefix(n);
  *sizeRead = n;
  return 1;
}

std::string_view textOf(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

// The line, counted from 1, of the byte at `offset` in a valid prefix of
// `bytes`. libyaml gives only an offset for an encoding error, so the line
// breaks it counts (LF, CR, CR LF, NEL, LS, PS) are counted here.
std::size_t lineAtOffset(std::string_view bytes, std::size_t offset, yaml_encoding_t encoding) {
  offset = std::min(offset, bytes.size());
  const bool utf16 = encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING;
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t line = 1;
  char32_t previous = 0;
  for (std::size_t i = 0; i < offset;) {
    char32_t c = 0;
    if (utf16) {
      if (i + 1 >= offset) break;
      c = encoding == YAML_UTF16LE_ENCODING ? (byte(i) | byte(i + 1) << 8)
                                            : (byte(i) << 8 | byte(i + 1));
      i += 2;  // a surrogate is never a line break, so units serve as well as code points
    } else if (bytes.substr(i, 2) == "\xC2\x85") {
      c = 0x85;
      i += 2;
    } else if (bytes.substr(i, 3) == "\xE2\x80\xA8" || bytes.substr(i, 3) == "\xE2\x80\xA9") {
      c = 0x2028;
      i += 3;
    } else {
      c = byte(i) < 0x80 ? byte(i) : 0;
      ++i;
    }
    const bool isBreak = c == '\n' || c == '\r' || c == 0x85 || c == 0x2028;
    if (isBreak && !(c == '\n' && previous == '\r')) ++line;
    previous = c;
  }
  return line;
}

// The one translation of libyaml's error state into an Error.
Error parserError(const yaml_parser_t& parser, std::string_view bytes) {
  const char* problem = parser.problem != nullptr ? parser.problem : "unknown problem";
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      return Error("out of memory while reading YAML");
    case YAML_READER_ERROR: {
      const std::size_t line = lineAtOffset(bytes, parser.problem_offset, parser.encoding);
      if (parser.problem_value == -1) {
        return Error(fmt::format("line {}: {} (at byte {})", line, problem, parser.problem_offset));
      }
      return Error(fmt::format("line {}: {} (0x{:02X} at byte {})", line, problem,
                               static_cast<unsigned>(parser.problem_value), parser.problem_offset));
    }
    default: {
      std::string text = fmt::format("line {}: {}", parser.problem_mark.line + 1, problem);
      if (parser.context != nullptr) {
        text +=
            fmt::format(" ({} starting on line {})", parser.context, parser.context_mark.line + 1);
      }
      return Error(std::move(text));
    }
  }
}

// A parser reading `bytes`, released by the destructor.
class Parser {
 public:
  explicit Parser(std::string_view bytes) : rest_(bytes) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) yaml_parser_set_input(&parser_, readInput, &rest_);
  }
  ~Parser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ready() const { return ready_; }
  const yaml_parser_t& state() const { return parser_; }
  // False on an error; the event is filled only on success.
  bool next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

 private:
  std::string_view rest_;
  yaml_parser_t parser_{};
  bool ready_ = false;
};

// One parsed event, released by the destructor.
class Event {
 public:
  Event() = default;
  ~Event() {
    if (filled_) yaml_event_delete(&event_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool parse(Parser& parser) { return filled_ = parser.next(&event_); }
  const yaml_event_t& get() const { return event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

// Builds the tree from the events of one document.
class TreeBuilder {
 public:
  Status add(const yaml_event_t& event) {
    const std::size_t line = event.start_mark.line + 1;
    switch (event.type) {
      case YAML_ALIAS_EVENT: {
        const std::string_view anchor = textOf(event.data.alias.anchor);
        const auto found = anchors_.find(std::string(anchor));
        if (found == anchors_.end()) {
          return Error(fmt::format("line {}: alias {} names no anchor defined before it", line,
                                   quote(fmt::format("*{}", anchor))));
        }
        attach({found->second, line});
        return std::nullopt;
      }
      case YAML_SCALAR_EVENT: {
        const auto& scalar = event.data.scalar;
        YamlNode& node = tree_.nodes[newNode(YamlKind::kScalar, line, scalar.anchor)];
        node.text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
        const std::string_view tag = textOf(scalar.tag);
        node.plain =
            scalar.style == YAML_PLAIN_SCALAR_STYLE && tag != kStringTag && tag != kNonSpecificTag;
        return std::nullopt;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (open_.size() >= kMaxDepth) {
          return Error(fmt::format("line {}: lists and mappings nested deeper than {} levels", line,
                                   kMaxDepth));
        }
        const bool isSequence = event.type == YAML_SEQUENCE_START_EVENT;
        const yaml_char_t* anchor =
            isSequence ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
        open_.push_back(
            newNode(isSequence ? YamlKind::kSequence : YamlKind::kMapping, line, anchor));
        return std::nullopt;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!open_.empty()) open_.pop_back();
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  YamlTree take() { return std::move(tree_); }

 private:
  // The anchor is known from the node's start on, so a node may hold an alias
  // of itself; readers walk to a fixed depth, so that cannot make them loop.
  std::size_t newNode(YamlKind kind, std::size_t line, const yaml_char_t* anchor) {
    const std::size_t index = tree_.nodes.size();
    tree_.nodes.emplace_back().kind = kind;
    attach({index, line});
    if (anchor != nullptr) anchors_[std::string(textOf(anchor))] = index;
    return index;
  }

  void attach(YamlRef ref) {
    if (open_.empty()) {
      tree_.root = ref;
    } else {
      tree_.nodes[open_.back()].children.push_back(ref);
    }
  }

  YamlTree tree_;
  std::vector<std::size_t> open_;  // the sequences and mappings not yet closed
  std::unordered_map<std::string, std::size_t> anchors_;
};

// libyaml ends a document implicitly at any token that cannot continue it, so
// "{a: 1}}" ends the document before the stray "}". One more event tells such
// junk from a next document: it is that document's start (its content is not
// read yet) or the end of the stream, or this error. Errors in the next
// document's directives are that document's business and are ignored.
Status checkNothingTrails(Parser& parser, std::string_view bytes) {
  constexpr std::string_view kNoDocumentStart = "did not find expected <document start>";
  Event next;
  if (next.parse(parser)) return std::nullopt;
  const yaml_parser_t& state = parser.state();
  const bool junk = state.error == YAML_PARSER_ERROR && state.problem != nullptr &&
                    state.problem == kNoDocumentStart;
  if (junk || state.error == YAML_MEMORY_ERROR) return parserError(state, bytes);
  return std::nullopt;
}

}  // namespace

Result<YamlTree> readFirstYamlDocument(std::string_view bytes) {
  Parser parser(bytes);
  if (!parser.ready()) return fail(Error("out of memory while reading YAML"));
  TreeBuilder builder;
  for (;;) {
    Event event;
    if (!event.parse(parser)) return fail(parserError(parser.state(), bytes));
    switch (event.get().type) {
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT:
        break;
      case YAML_DOCUMENT_END_EVENT:
        if (event.get().data.document_end.implicit) {
          if (Status junk = checkNothingTrails(parser, bytes)) return fail(*junk);
        }
        return builder.take();
      case YAML_STREAM_END_EVENT:
      case YAML_NO_EVENT:
        return builder.take();
      default:
        if (Status problem = builder.add(event.get())) return fail(*problem);
    }
  }
}

bool isYamlNull(const YamlNode& node) {
  if (node.kind != YamlKind::kScalar || !node.plain) return false;
  const std::string_view text = node.text;
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

}  // namespace talvoro
