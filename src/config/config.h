// The decoded sync.yaml and its loader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvoro {

// One file to keep up to date; both texts exactly as written in the file.
struct FileConfig {
  std::string Path;
  std::string URL;

  bool operator==(const FileConfig&) const = default;
};

struct Config {
  std::int64_t TimeoutSeconds = 0;
  std::string UserAgent;
  std::vector<FileConfig> Files;

  bool operator==(const Config&) const = default;
};

// Reads, decodes and validates the file at `path`. Errors:
//   "config file \"sync.yaml\" not found" (no cause) when it does not exist;
//   "read config: %w" for any other read failure;
//   "parse config: %w" around the decoder's error;
//   the validation messages ("config.files must not be empty", "files[N]...").
Result<Config> loadConfig(const std::string& path);

// Decodes YAML bytes into a Config without validating it. The error is the
// decoder's own (the caller adds "parse config: "): every type problem and
// repeated key, one per line as "line N: ...", or else one syntax or encoding
// error alone.
Result<Config> decodeConfig(std::string_view bytes);

// Checks a decoded Config in the documented order; the first problem found.
Status validateConfig(const Config& config);

}  // namespace talvoro
