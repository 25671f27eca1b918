// The first document of a YAML stream as a small tree of nodes.
//
// readFirstYamlDocument parses bytes in UTF-8 (with or without a byte-order
// mark) or UTF-16 of either byte order (with its mark) and stops at the end of
// the first document: what follows is never decoded, so it cannot change the
// result. Aliases point at the node their anchor names and are never copied,
// so the tree is as large as the text however the aliases nest; a node may
// even contain itself, so readers must walk to a fixed depth only.
//
// Failure: one error, alone, for a syntax error ("line 2: did not find expected
// key ..."), junk after the first document's content, an encoding error ("line
// 1: invalid leading UTF-8 octet ..."), an alias without an anchor before it, or
// lists and mappings nested more than 256 deep. Lines are counted from 1.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvoro {

enum class YamlKind { kScalar, kSequence, kMapping };

// A use of a node: which node, and the line where this use is written (for an
// alias, the alias's line rather than the anchor's).
struct YamlRef {
  std::size_t node = 0;
  std::size_t line = 0;
};

struct YamlNode {
  YamlKind kind = YamlKind::kScalar;
  // Scalars: the text as the parser delivers it (quotes removed, escapes and
  // block folding applied).
  std::string text;
  // Scalars: unquoted, not a block scalar and not tagged as a string; only such
  // scalars can be a null or a number.
  bool plain = false;
  // Sequences: the items. Mappings: key, value, key, value, ... in order.
  std::vector<YamlRef> children;
};

struct YamlTree {
  std::vector<YamlNode> nodes;
  // Absent when the stream holds no document (empty, or comments only).
  std::optional<YamlRef> root;

  const YamlNode& at(YamlRef ref) const { return nodes[ref.node]; }
};

Result<YamlTree> readFirstYamlDocument(std::string_view bytes);

// A plain "", "~", "null", "Null" or "NULL" scalar.
bool isYamlNull(const YamlNode& node);

}  // namespace talvoro
