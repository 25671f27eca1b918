// Inputs the fuzz targets (fuzz/) found breaking a promise of the text and URL
// helpers, one row each, kept so that a fix stays fixed. A row whose fix has
// not landed yet is in a  test with a note; enable it with the fix.
#include <string_view>

#include <gtest/gtest.h>

#include "base/url.h"

namespace talvoro {
namespace {

// Fixed: a reference with a scheme whose path loses its dot segments down to
// "//x" resolves to a URL without authority whose path begins with "//";
// toString() writes it as "scheme://x...", which reads back with "x" as its
// host (or does not parse at all). The HTTP client resolves Location headers
// with resolveReference; such a redirect is refused today only because the
// resolved URL has no host. Writing "/." before such a path keeps its
// meaning.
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
