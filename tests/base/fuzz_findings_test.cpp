// Inputs the fuzz targets (fuzz/) found breaking a promise of the text and URL
// helpers, each kept as a regression test of the rule it broke.
#include <string_view>

#include <gtest/gtest.h>

#include "base/url.h"

namespace talvoro {
namespace {

// Found by fuzz/url: a reference with a scheme whose path loses its dot
// segments down to "//x" resolved to a URL without authority that toString()
// wrote as "scheme://x...", which read back with "x" as its host (or did not
// parse). The HTTP client resolves Location headers this way. toString()
// writes "/." before such a path.
TEST(FuzzFindingsUrl, ResolvedPathStartingWithTwoSlashesKeepsItsMeaningWhenWritten) {
  const Url base = *parseUrl("http://u:p@example.com:8080/a/b/c?q=1#f");
  for (std::string_view reference : {
           "https:..///userz$file.bin?v=2#fg",
           "ht.HTTP:.///[v1.]'.x.://use//[v1.r:g]'.x.:/",
           "http:/.//evil.example/x",
       }) {
    SCOPED_TRACE(reference);
    Url resolved = resolveReference(base, *parseUrl(reference));
    Result<Url> again = parseUrl(resolved.toString());
    ASSERT_TRUE(again.has_value()) << resolved.toString();
    EXPECT_FALSE(again->hasAuthority) << resolved.toString();
    EXPECT_EQ(again->host, "") << resolved.toString();
  }
}

}  // namespace
}  // namespace talvoro
