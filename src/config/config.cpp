#include "config/config.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/url.h"
#include "os/file_system.h"
#include "os/os_error.h"

namespace talvoro {

Result<Config> loadConfig(const std::string& path) {
  Result<std::string> bytes = readWholeFile(path);
  if (!bytes) {
    // The fixed name, not `path`: the message is the same in every directory.
    if (isNotFound(bytes.error()))
      return fail(Error(fmt::format("config file {} not found", quote("sync.yaml"))));
    return fail(Error::wrap("read config", bytes.error()));
  }
  Result<Config> config = decodeConfig(*bytes);
  if (!config) return fail(Error::wrap("parse config", config.error()));
  if (Status problem = validateConfig(*config)) return fail(*problem);
  return config;
}

Status validateConfig(const Config& config) {
  if (config.Files.empty()) return Error("config.files must not be empty");
  for (std::size_t i = 0; i < config.Files.size(); ++i) {
    const FileConfig& file = config.Files[i];
    if (trimSpace(file.Path).empty())
      return Error(fmt::format("files[{}].path must not be empty", i));
    if (trimSpace(file.URL).empty())
      return Error(fmt::format("files[{}].url must not be empty", i));
    // Parsed as written: leading blanks make the URL invalid, trailing ones pass.
    Result<Url> url = parseUrl(file.URL);
    if (!url) return Error::wrap(fmt::format("files[{}].url is invalid", i), url.error());
    if (url->scheme != "http" && url->scheme != "https") {
      return Error(fmt::format("files[{}].url must use http or https", i));
    }
  }
  return std::nullopt;
}

}  // namespace talvoro
