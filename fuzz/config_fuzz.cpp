// sync.yaml bytes through the decoder and the validator: a Config or an error,
// never a crash, a hang or undefined behaviour. A Config that validates holds
// only entries with a non-blank path and an http or https URL that parses.
#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "base/url.h"
#include "config/config.h"
#include "fuzz_check.h"

using namespace talvoro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::asText(data, size);
  Result<Config> config = decodeConfig(bytes);
  if (!config) {
    fuzz::require(!config.error().message().empty(), "a decoding error has a message", bytes);
    return 0;
  }
  if (Status problem = validateConfig(*config)) {
    fuzz::require(!problem->message().empty(), "a validation error has a message", bytes);
    return 0;
  }
  fuzz::require(!config->Files.empty(), "a valid config has entries", bytes);
  for (const FileConfig& file : config->Files) {
    fuzz::require(!trimSpace(file.Path).empty(), "a valid entry has a path", bytes, file.Path);
    Result<Url> url = parseUrl(file.URL);
    fuzz::require(url && (url->scheme == "http" || url->scheme == "https"),
                  "a valid entry has an http or https URL", bytes, file.URL);
  }
  return 0;
}
