// Windows path rules as pure text, so they run and are tested on any host.
// Both slashes separate elements; a text may begin with a volume name, which
// cleaning keeps but for its slashes; results are written with backslashes.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/path_elements.h"
#include "base/path_rules.h"
#include "base/text.h"

namespace talvoro {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isSlash(char c) { return c == '\\' || c == '/'; }

bool startsWithSlash(std::string_view text) { return !text.empty() && isSlash(text[0]); }

std::size_t findSlash(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (isSlash(text[i])) return i;
  }
  return kNone;
}

// The length of "\\host\share" at the start of `path`, which begins with two
// separators; the device forms "\\.\NAME" and "\\?\NAME" have the same shape.
// A missing host or share ends the volume before the separators that would
// have led to it, so they are cleaned like any others.
std::size_t shareLength(std::string_view path) {
  std::size_t hostEnd = findSlash(path, 2);
  if (hostEnd == 2) return 2;
  if (hostEnd == kNone) return path.size();
  std::size_t shareStart = hostEnd + 1;
  if (shareStart == path.size() || isSlash(path[shareStart])) return hostEnd;
  std::size_t shareEnd = findSlash(path, shareStart);
  return shareEnd == kNone ? path.size() : shareEnd;
}

// The length of the volume name `path` begins with; 0 when there is none.
std::size_t volumeLength(std::string_view path) {
  // A drive, whatever byte stands before the colon, a separator included:
  // "\:\x" is absolute. So a rooted text whose first element begins with a
  // colon ("/./:x") cleans to one that reads back with that volume ("\:x").
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) return shareLength(path);
  // "\??\" and the element after it.
  if (path.size() >= 4 && isSlash(path[0]) && path[1] == '?' && path[2] == '?' &&
      isSlash(path[3])) {
    std::size_t end = findSlash(path, 4);
    return end == kNone ? path.size() : end;
  }
  return 0;
}

// The cleaned text of a volume, a root and folded elements. A relative result
// whose first element holds a colon is guarded by ".\" so that it is never
// read back as one beginning with a volume name.
std::string assemble(std::string_view volume, bool rooted, const PathElements& elements) {
  std::string out(volume);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  if (rooted) out += '\\';
  out += joinPathElements(elements, '\\');
  if (out.empty()) return ".";
  if (volume.empty() && !rooted && elements.front().find(':') != kNone) out.insert(0, ".\\");
  return out;
}

// The device name `element` stands for, in capitals, or an empty text. Windows
// reads the part before the first dot or colon, trailing blanks dropped, and
// takes a reserved name there for the device: "nul.txt", "aux:x" and "con .d"
// all open a device, never a file.
std::string reservedDeviceName(std::string_view element) {
  std::string_view stem = element.substr(0, std::min(element.find_first_of(".:"), element.size()));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string name = toUpperAscii(stem);
  for (std::string_view plain : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (name == plain) return name;
  }
  // COM and LPT with one digit, or with the superscript one, two or three of
  // ISO 8859-1 (U+00B9, U+00B2, U+00B3, here in UTF-8), which the system's
  // name check counts as digits too.
  if (!name.starts_with("COM") && !name.starts_with("LPT")) return {};
  std::string_view digit = std::string_view(name).substr(3);
  const bool ascii = digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9';
  const bool superscript = digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
  return ascii || superscript ? name : std::string();
}

class WindowsPathRules final : public PathRules {
 public:
  std::string clean(std::string_view path) const override {
    std::size_t volume = volumeLength(path);
    std::string_view rest = path.substr(volume);
    bool rooted = startsWithSlash(rest);
    return assemble(path.substr(0, volume), rooted, foldPathElements(*this, rest, rooted));
  }

  bool isAbsolute(std::string_view path) const override {
    if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) return true;
    std::size_t volume = volumeLength(path);
    return volume > 0 && volume < path.size() && isSlash(path[volume]);
  }

  std::string join(std::string_view a, std::string_view b) const override {
    if (a.empty()) return b.empty() ? std::string() : clean(b);
    if (b.empty()) return clean(a);
    std::string joined(a);
    bool bareDrive = a.size() == 2 && a[1] == ':';
    if (!bareDrive && !isSlash(a.back())) joined += '\\';
    joined.append(b);
    return clean(joined);
  }

  Result<std::string> relative(std::string_view base, std::string_view target) const override {
    std::string cleanBase = clean(base);
    std::string cleanTarget = clean(target);
    std::string_view baseText = cleanBase;
    std::string_view targetText = cleanTarget;
    std::size_t baseVolume = volumeLength(baseText);
    std::size_t targetVolume = volumeLength(targetText);
    std::string_view baseRest = baseText.substr(baseVolume);
    std::string_view targetRest = targetText.substr(targetVolume);
    bool rooted = startsWithSlash(baseRest);
    if (!equalsIgnoreCaseAscii(baseText.substr(0, baseVolume),
                               targetText.substr(0, targetVolume)) ||
        rooted != startsWithSlash(targetRest)) {
      return fail(notRelativeError(base, target));
    }
    auto steps = walkPathElements(foldPathElements(*this, baseRest, rooted),
                                  foldPathElements(*this, targetRest, rooted), true);
    if (!steps) return fail(notRelativeError(base, target));
    return assemble({}, false, *steps);
  }

  std::string dir(std::string_view path) const override {
    std::size_t volume = volumeLength(path);
    std::size_t end = path.size();
    while (end > volume && !isSlash(path[end - 1])) --end;
    return clean(path.substr(0, end));
  }

  std::string base(std::string_view path) const override {
    std::string_view rest = path.substr(volumeLength(path));
    std::string_view trimmed = rest;
    while (!trimmed.empty() && isSlash(trimmed.back())) trimmed.remove_suffix(1);
    if (trimmed.empty()) return rest.empty() ? "." : "\\";
    std::size_t last = trimmed.find_last_of("\\/");
    return std::string(last == kNone ? trimmed : trimmed.substr(last + 1));
  }

  char separator() const override { return '\\'; }
  bool isSeparator(char c) const override { return isSlash(c); }
  NameLimit nameLimit() const override { return {255, NameLimit::Unit::utf16Unit}; }

  std::optional<std::string> unopenableName(std::string_view path) const override {
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = findSlash(path, start);
      if (end == kNone) end = path.size();
      const std::string_view element = path.substr(start, end - start);
      start = end + 1;
      if (element.empty() || element == "." || element == "..") continue;
      if (element.back() == '.' || element.back() == ' ') {
        return "has an element ending in a dot or a blank, which Windows programs cannot open";
      }
      if (std::string device = reservedDeviceName(element); !device.empty()) {
        return "names the Windows device " + device;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

const PathRules& windowsPathRules() {
  static const WindowsPathRules rules;
  return rules;
}

std::string windowsVolumeDevice(std::string_view finalPath) {
  if (finalPath.starts_with("\\\\?\\")) finalPath.remove_prefix(4);
  const char letter = finalPath.empty() ? '\0' : finalPath[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  const bool drive = isLetter && finalPath.size() >= 2 && finalPath[1] == ':' &&
                     (finalPath.size() == 2 || isSlash(finalPath[2]));
  if (!drive) return {};
  return "\\\\.\\" + std::string(finalPath.substr(0, 2));
}

}  // namespace talvoro
