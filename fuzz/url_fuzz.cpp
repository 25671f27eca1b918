// URL references through parseUrl, the writers and resolveReference.
//
// For a reference that parses: toString() parses back to the same parts; the
// redacted text parses back with "***" as the password and holds a password
// without "*" fewer times than the full text; withoutUserInfo() parses back
// without user information or fragment; a reference resolved against a fixed
// base writes out to a text that parses back to the same parts (a path
// starting with "//" without an authority behind "/."). The input is
// also placed behind "https://user:SECRET@", where SECRET is in the password
// by the parser's rules: unless the input itself spells SECRET, neither the
// error of a failed parse nor the redacted text of a successful one shows it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url.h"
#include "fuzz_check.h"

using namespace talvoro;

namespace {

constexpr std::string_view kSecret = "Qz7pSecretPw";

bool sameParts(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.hasAuthority == b.hasAuthority && a.user == b.user &&
         a.password == b.password && a.host == b.host && a.port == b.port && a.path == b.path &&
         a.query == b.query && a.fragment == b.fragment;
}

// Occurrences of `needle` in `text`, overlapping ones included.
std::size_t countOf(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

void checkParsed(std::string_view input, const Url& url) {
  std::string full = url.toString();
  Result<Url> again = parseUrl(full);
  fuzz::require(again && sameParts(*again, url), "toString() parses back to the same parts", input,
                full);

  std::string redacted = url.redacted();
  Result<Url> redactedAgain = parseUrl(redacted);
  Url expected = url;
  if (expected.password) expected.password = "***";
  fuzz::require(redactedAgain && sameParts(*redactedAgain, expected),
                "redacted() parses back with *** as the password", input, redacted);
  if (url.password && !url.password->empty() && url.password->find('*') == std::string::npos) {
    fuzz::require(countOf(redacted, *url.password) < countOf(full, *url.password),
                  "redacted() holds the password fewer times than toString()", input, redacted);
  }

  std::string bare = url.withoutUserInfo();
  Result<Url> bareAgain = parseUrl(bare);
  Url expectedBare = url;
  expectedBare.user.reset();
  expectedBare.password.reset();
  expectedBare.fragment.reset();
  fuzz::require(bareAgain && sameParts(*bareAgain, expectedBare),
                "withoutUserInfo() parses back without user information and fragment", input, bare);

  static const Url base = *parseUrl("http://u:p@example.com:8080/a/b/c?q=1#f");
  Url resolved = resolveReference(base, url);
  std::string written = resolved.toString();
  Result<Url> resolvedAgain = parseUrl(written);
  fuzz::require(resolvedAgain.has_value(), "a resolved reference writes out a URL that parses",
                input, written);
  // A path starting with "//" without an authority is written behind "/.",
  // so that it cannot read back as an authority.
  Url expectedResolved = resolved;
  if (!resolved.hasAuthority && resolved.path.starts_with("//")) {
    expectedResolved.path = "/." + resolved.path;
  }
  fuzz::require(sameParts(*resolvedAgain, expectedResolved),
                "a resolved reference parses back to the same parts", input, written);
}

void checkSecretHidden(std::string_view input) {
  std::string text = "https://user:" + std::string(kSecret) + "@" + std::string(input);
  if (countOf(text, kSecret) != 1) return;
  Result<Url> url = parseUrl(text);
  if (!url) {
    const std::string& message = url.error().message();
    fuzz::require(message.find(kSecret) == std::string::npos,
                  "a parse error never shows the password", text, message);
    return;
  }
  fuzz::require(url->password && url->password->starts_with(kSecret),
                "the text after user: is the password", text, url->password.value_or(""));
  std::string redacted = url->redacted();
  fuzz::require(redacted.find(kSecret) == std::string::npos, "redacted() never shows the password",
                text, redacted);
  std::string bare = url->withoutUserInfo();
  fuzz::require(bare.find(kSecret) == std::string::npos,
                "withoutUserInfo() never shows the password", text, bare);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  if (Result<Url> url = parseUrl(input)) checkParsed(input, *url);
  checkSecretHidden(input);
  return 0;
}
