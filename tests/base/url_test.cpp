#include "base/url.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/text.h"

namespace talvoro {
namespace {

TEST(ParseUrl, FailsWithTheCauseAndTheRedactedUrl) {
  struct Row {
    std::string_view input;
    std::string_view message;
  } rows[] = {
      {"http://x/a\tb", R"(parse "http://x/a\tb": invalid control character in URL)"},
      {"http://x/\x7f", R"(parse "http://x/\x7f": invalid control character in URL)"},
      {"http://u:pw@x/\n#", R"(parse "http://u:***@x/\n#": invalid control character in URL)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"://x/", R"(parse "://x/": missing protocol scheme)"},
      {"  http://x/", R"(parse "  http://x/": first path segment in URL cannot contain colon)"},
      {"  http://u:pw@x/",
       R"(parse "  http://u:***@x/": first path segment in URL cannot contain colon)"},
      {"1http://x/", R"(parse "1http://x/": first path segment in URL cannot contain colon)"},
      {"my file:x", R"(parse "my file:x": first path segment in URL cannot contain colon)"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/a%2", R"(parse "http://x/a%2": invalid URL escape "%2")"},
      {"http://x/a%", R"(parse "http://x/a%": invalid URL escape "%")"},
      {"http://x/f#%zz", R"(parse "http://x/f#%zz": invalid URL escape "%zz")"},
      {"http://x/f?%zz#50%", R"(parse "http://x/f?%zz#50%": invalid URL escape "%")"},
      {"http://u:pw@x/#a%2g", R"(parse "http://u:***@x/#a%2g": invalid URL escape "%2g")"},
      {"http://x/#u:%zz@y", R"(parse "http://x/#u:***@y": invalid URL escape "***")"},
      {"http://x%g0/", R"(parse "http://x%g0/": invalid URL escape "%g0")"},
      {"http://u:p%w@x/", R"(parse "http://u:***@x/": invalid URL escape "***@")"},
      {"http://a b:pw@x/", R"(parse "http://a b:***@x/": invalid userinfo)"},
      {"http://u:p/w@x/", R"(parse "http://u:***@x/": invalid port ":***" after host)"},
      {"http://a@b@x/", R"(parse "http://a@b@x/": invalid userinfo)"},
      {"http://user:pw@ho st/",
       R"(parse "http://user:***@ho st/": invalid character " " in host name)"},
      {"http://x /", R"(parse "http://x /": invalid character " " in host name)"},
      {"http://a<b/", R"(parse "http://a<b/": invalid character "<" in host name)"},
      {"http://a>b/", R"(parse "http://a>b/": invalid character ">" in host name)"},
      {"http://a\"b/", R"(parse "http://a\"b/": invalid character "\"" in host name)"},
      {"http://a{b/", R"(parse "http://a{b/": invalid character "{" in host name)"},
      {"http://a}b/", R"(parse "http://a}b/": invalid character "}" in host name)"},
      {"http://a|b/", R"(parse "http://a|b/": invalid character "|" in host name)"},
      {"http://a\\b/", R"(parse "http://a\\b/": invalid character "\\" in host name)"},
      {"http://a^b/", R"(parse "http://a^b/": invalid character "^" in host name)"},
      {"http://a`b/", R"(parse "http://a`b/": invalid character "`" in host name)"},
      {"http://a:b:80/", R"(parse "http://a:b:80/": invalid character ":" in host name)"},
      {"http://a]b/", R"(parse "http://a]b/": invalid character "]" in host name)"},
      {"http://b\u00a0cher.de/",
       R"(parse "http://b\u00a0cher.de/": invalid character "\u00a0" in host name)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://u:pw@[::1", R"(parse "http://u:***@[::1": missing ']' in host)"},
      {"http://[::g]/", R"(parse "http://[::g]/": invalid IP literal "[::g]" in host)"},
      {"http://[]/", R"(parse "http://[]/": invalid IP literal "[]" in host)"},
      {"http://[example.com]/",
       R"(parse "http://[example.com]/": invalid IP literal "[example.com]" in host)"},
      {"http://[1:2:3:4:5:6:7:8:9]/",
       R"(parse "http://[1:2:3:4:5:6:7:8:9]/": invalid IP literal "[1:2:3:4:5:6:7:8:9]" in host)"},
      {"http://[1:2:3:4:5:6:7]/",
       R"(parse "http://[1:2:3:4:5:6:7]/": invalid IP literal "[1:2:3:4:5:6:7]" in host)"},
      {"http://[1:2:3:4::5:6:7:8]/",
       R"(parse "http://[1:2:3:4::5:6:7:8]/": invalid IP literal "[1:2:3:4::5:6:7:8]" in host)"},
      {"http://[1::2::3]/", R"(parse "http://[1::2::3]/": invalid IP literal "[1::2::3]" in host)"},
      {"http://[:1::2]/", R"(parse "http://[:1::2]/": invalid IP literal "[:1::2]" in host)"},
      {"http://[1::2:]/", R"(parse "http://[1::2:]/": invalid IP literal "[1::2:]" in host)"},
      {"http://[12345::]/", R"(parse "http://[12345::]/": invalid IP literal "[12345::]" in host)"},
      {"http://[1.2.3.4]/", R"(parse "http://[1.2.3.4]/": invalid IP literal "[1.2.3.4]" in host)"},
      {"http://[::256.0.0.1]/",
       R"(parse "http://[::256.0.0.1]/": invalid IP literal "[::256.0.0.1]" in host)"},
      {"http://[::1.02.3.4]/",
       R"(parse "http://[::1.02.3.4]/": invalid IP literal "[::1.02.3.4]" in host)"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/",
       R"(parse "http://[1:2:3:4:5:6:7:1.2.3.4]/": invalid IP literal "[1:2:3:4:5:6:7:1.2.3.4]" in host)"},
      {"http://[fe80::1%25]/",
       R"(parse "http://[fe80::1%25]/": invalid IP literal "[fe80::1%25]" in host)"},
      {"http://[fe80::1%2f]/",
       R"(parse "http://[fe80::1%2f]/": invalid IP literal "[fe80::1%2f]" in host)"},
      {"http://[v.x]/", R"(parse "http://[v.x]/": invalid IP literal "[v.x]" in host)"},
      {"http://[v1.]/", R"(parse "http://[v1.]/": invalid IP literal "[v1.]" in host)"},
      {"http://x:80x/", R"(parse "http://x:80x/": invalid port ":80x" after host)"},
      {"http://u:secret@x:-1/", R"(parse "http://u:***@x:-1/": invalid port ":-1" after host)"},
      {"http://[::1]:8a/", R"(parse "http://[::1]:8a/": invalid port ":8a" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://u@x:8x/", R"(parse "http://u@x:8x/": invalid port ":8x" after host)"},
      {"//h:port/", R"(parse "//h:port/": invalid port ":port" after host)"},
  };
  for (const Row& row : rows) {
    auto parsed = parseUrl(row.input);
    if (parsed) {
      ADD_FAILURE() << "parsed: " << quote(row.input);
      continue;
    }
    EXPECT_EQ(parsed.error().message(), row.message) << "input: " << quote(row.input);
  }
}

// Whatever character a password holds, no message shows it: a URL that parses
// shows its parsed password as ***, one that does not hides everything from
// the first ":" after "//" to the last "@", in the URL and in the cause.
TEST(ParseUrl, PasswordShowsInNoMessage) {
  struct Row {
    std::string_view password;
    std::string_view shown;  // redacted() when it parses, else the error
  } rows[] = {
      {"pa#ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid port ":***" after host)"},
      {"pa/ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid port ":***" after host)"},
      {"pa?ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid port ":***" after host)"},
      // Parses as host "user", port 12 and a fragment: no user information.
      {"12#ss", "http://user:12#ss@127.0.0.1:9/a"},
      {"pa%zzword", R"(parse "http://user:***@127.0.0.1:9/a": invalid URL escape "***")"},
      {"pass%", R"(parse "http://user:***@127.0.0.1:9/a": invalid URL escape "***@1")"},
      {"pa@ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa\"ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa\\ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa[ss]", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa<>^`{|}", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"p\u00e4ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid userinfo)"},
      {"pa\x01ss", R"(parse "http://user:***@127.0.0.1:9/a": invalid control character in URL)"},
      {"pa\x7fss", R"(parse "http://user:***@127.0.0.1:9/a": invalid control character in URL)"},
      {"pa:ss", "http://user:***@127.0.0.1:9/a"},
      {"pa%41ss", "http://user:***@127.0.0.1:9/a"},
      {"!$&'()*+,;=-._~", "http://user:***@127.0.0.1:9/a"},
      {"", "http://user:***@127.0.0.1:9/a"},
  };
  for (const Row& row : rows) {
    const std::string input = "http://user:" + std::string(row.password) + "@127.0.0.1:9/a";
    SCOPED_TRACE(quote(input));
    auto parsed = parseUrl(input);
    EXPECT_EQ(parsed ? parsed->redacted() : parsed.error().message(), row.shown);
  }
}

// Texts without a password in them are shown as written; a user name stays.
TEST(ParseUrl, UserNamesAndTextsWithoutPasswordStayVisible) {
  struct Row {
    std::string_view input;
    std::string_view shown;  // redacted() when it parses, else the error
  } rows[] = {
      {"http://host:8080/a@b", "http://host:8080/a@b"},
      {"http://user@host/a", "http://user@host/a"},
      {"http://user:pw@host/a:b@c", "http://user:***@host/a:b@c"},
      {"http://user@ho st/", R"(parse "http://user@ho st/": invalid character " " in host name)"},
      {"http://user@host:8x/", R"(parse "http://user@host:8x/": invalid port ":8x" after host)"},
      {"http://a@b@x/", R"(parse "http://a@b@x/": invalid userinfo)"},
      {"http://host:8x/", R"(parse "http://host:8x/": invalid port ":8x" after host)"},
      // Not parsed, so not told apart from a password: hidden as well.
      {"http://host:8x/a@b", R"(parse "http://host:***@b": invalid port ":***" after host)"},
      {"http://user:@ho st/",
       R"(parse "http://user:***@ho st/": invalid character " " in host name)"},
      {"http://u:pw@[::g]/", R"(parse "http://u:***@[::g]/": invalid IP literal "[::g]" in host)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quote(row.input));
    auto parsed = parseUrl(row.input);
    EXPECT_EQ(parsed ? parsed->redacted() : parsed.error().message(), row.shown);
  }
}

TEST(ParseUrl, KeepsEveryPartAsWrittenButTheScheme) {
  struct Row {
    std::string_view input;
    std::string_view scheme;
    bool hasAuthority;
    std::string_view host;
    std::string_view port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
  } rows[] = {
      {"http:", "http", false, "", "", "", {}, {}},
      {"http://", "http", true, "", "", "", {}, {}},
      {"http:///x", "http", true, "", "", "/x", {}, {}},
      {"HTTPS://Example.COM/A/B", "https", true, "Example.COM", "", "/A/B", {}, {}},
      {"http://x/file.bin  ", "http", true, "x", "", "/file.bin  ", {}, {}},
      {"http://x/a?%zz&b=%", "http", true, "x", "", "/a", "%zz&b=%", {}},
      {"http://x/a#%7A \x01 #frag:\x7f", "http", true, "x", "", "/a", {}, "%7A \x01 #frag:\x7f"},
      {"http://x/%7e%7E?", "http", true, "x", "", "/%7e%7E", "", {}},
      {"http://x:8080", "http", true, "x", "8080", "", {}, {}},
      {"http://x:/", "http", true, "x", "", "/", {}, {}},
      {"http://[::1]:9/p", "http", true, "[::1]", "9", "/p", {}, {}},
      {"http://[::ffff:192.0.2.1]/", "http", true, "[::ffff:192.0.2.1]", "", "/", {}, {}},
      {"http://[fe80::a%25en0]/", "http", true, "[fe80::a%25en0]", "", "/", {}, {}},
      {"http://[1:2:3:4:5:6:7:8]/", "http", true, "[1:2:3:4:5:6:7:8]", "", "/", {}, {}},
      {"http://[1:2:3:4:5:6::]/", "http", true, "[1:2:3:4:5:6::]", "", "/", {}, {}},
      {"http://[::]/", "http", true, "[::]", "", "/", {}, {}},
      {"http://[v7.a:b!]/", "http", true, "[v7.a:b!]", "", "/", {}, {}},
      {"http://a!$&'()*+,;=-._~%41/", "http", true, "a!$&'()*+,;=-._~%41", "", "/", {}, {}},
      {"http://x/a b<>{}|^`\"\\", "http", true, "x", "", "/a b<>{}|^`\"\\", {}, {}},
      {"https://bücher.de/x", "https", true, "bücher.de", "", "/x", {}, {}},
      {"mailto:a@b", "mailto", false, "", "", "a@b", {}, {}},
      {"git+ssh.v2-x:rest", "git+ssh.v2-x", false, "", "", "rest", {}, {}},
      {"//host/p", "", true, "host", "", "/p", {}, {}},
      {"a/b:c", "", false, "", "", "a/b:c", {}, {}},
      {"?a:b", "", false, "", "", "", "a:b", {}},
      {"#a:b", "", false, "", "", "", {}, "a:b"},
      {"", "", false, "", "", "", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quote(row.input));
    auto parsed = parseUrl(row.input);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->scheme, row.scheme);
    EXPECT_EQ(parsed->hasAuthority, row.hasAuthority);
    EXPECT_EQ(parsed->host, row.host);
    EXPECT_EQ(parsed->port, row.port);
    EXPECT_EQ(parsed->path, row.path);
    EXPECT_EQ(parsed->query, row.query);
    EXPECT_EQ(parsed->fragment, row.fragment);
  }
}

TEST(ParseUrl, SplitsUserInformationAtTheFirstColon) {
  struct Row {
    std::string_view input;
    std::optional<std::string_view> user;
    std::optional<std::string_view> password;
    std::string_view host;
  } rows[] = {
      {"http://x/", {}, {}, "x"},
      {"http://u@x/", "u", {}, "x"},
      {"http://@x/", "", {}, "x"},
      {"http://u:@x/", "u", "", "x"},
      {"http://u:p:q@x/", "u", "p:q", "x"},
      {"http://%75ser:p%40ss;!@x:1/", "%75ser", "p%40ss;!", "x"},
      {"http://u:p@[::1]:2/", "u", "p", "[::1]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    auto parsed = parseUrl(row.input);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->user, row.user);
    EXPECT_EQ(parsed->password, row.password);
    EXPECT_EQ(parsed->host, row.host);
  }
}

TEST(Url, WritesItselfBackOutInEachForm) {
  struct Row {
    std::string_view input;
    std::string_view text;  // toString()
    std::string_view redacted;
    std::string_view withoutUserInfo;
    std::string_view hostPort;
    std::string_view requestTarget;
  } rows[] = {
      {"http://u:pw@x:8/p/q?a=1#f", "http://u:pw@x:8/p/q?a=1#f", "http://u:***@x:8/p/q?a=1#f",
       "http://x:8/p/q?a=1", "x:8", "/p/q?a=1"},
      {"HTTP://u@X/", "http://u@X/", "http://u@X/", "http://X/", "X", "/"},
      {"https://u:@x", "https://u:@x", "https://u:***@x", "https://x", "x", "/"},
      {"http://x?q", "http://x?q", "http://x?q", "http://x?q", "x", "/?q"},
      {"http://x:/a", "http://x/a", "http://x/a", "http://x/a", "x", "/a"},
      {"http://[::1]:80/", "http://[::1]:80/", "http://[::1]:80/", "http://[::1]:80/", "[::1]:80",
       "/"},
      {"http://", "http://", "http://", "http://", "", "/"},
      {"http:", "http:", "http:", "http:", "", "/"},
      {"mailto:a@b?s#f", "mailto:a@b?s#f", "mailto:a@b?s#f", "mailto:a@b?s", "", "a@b?s"},
      {"//h/p?#", "//h/p?#", "//h/p?#", "//h/p?", "h", "/p?"},
      {"../a/./b", "../a/./b", "../a/./b", "../a/./b", "", "../a/./b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    auto parsed = parseUrl(row.input);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->toString(), row.text);
    EXPECT_EQ(parsed->redacted(), row.redacted);
    EXPECT_EQ(parsed->withoutUserInfo(), row.withoutUserInfo);
    EXPECT_EQ(parsed->hostPort(), row.hostPort);
    EXPECT_EQ(parsed->requestTarget(), row.requestTarget);
  }
}

// Every short text over the characters that steer parsing either fails with a
// message or parses into a URL that reads back the same when parsed again.
TEST(ParseUrl, AnyShortInputFailsCleanlyOrRoundTrips) {
  constexpr std::string_view kAlphabet = ":/?#[]@%a1 .\x80";
  std::string input;
  auto check = [&input] {
    auto parsed = parseUrl(input);
    if (!parsed) {
      EXPECT_TRUE(parsed.error().message().starts_with("parse " + quote(input)) ||
                  input.find("//") != std::string::npos)
          << quote(input);
      return;
    }
    auto again = parseUrl(parsed->toString());
    ASSERT_TRUE(again) << quote(input) << " wrote " << quote(parsed->toString());
    EXPECT_EQ(again->toString(), parsed->toString()) << quote(input);
  };
  for (char a : kAlphabet) {
    for (char b : kAlphabet) {
      for (char c : kAlphabet) {
        for (char d : kAlphabet) {
          input = {a, b, c, d};
          check();
        }
      }
    }
  }
}

// hiddenPart is exactly what redactedText replaces by "***".
TEST(HiddenPart, IsWhatRedactionHides) {
  struct Row {
    std::string_view text;
    std::string_view hidden;
  } rows[] = {
      {"http://user:pw@host/a", "pw"},
      {"http://user:p%40ss@host:81/a:b@c", "p%40ss"},
      {"socks9://user:a@127.0.0.1:3128", "a"},
      {"//u:secret@host", "secret"},
      {"http://user:pw@host/#x@y", "pw"},
      {"http://puser:p ss@proxy.test:3128", "p ss"},
      {"http://puser:p@ss@proxy.test:3128", "p@ss"},
      {"http://puser:p/ss@proxy.test:3128", "p/ss"},
      {"http://host:8x/a@b", "8x/a"},
      {"http://user@host/", ""},
      {"http://user:@host/", ""},
      {"http://host:80/", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(quote(row.text));
    const std::string_view hidden = hiddenPart(row.text);
    EXPECT_EQ(hidden, row.hidden);
    if (hidden.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(hidden.data() - row.text.data());
    EXPECT_EQ(redactedText(row.text), std::string(row.text.substr(0, at)) + "***" +
                                          std::string(row.text.substr(at + hidden.size())));
  }
}

TEST(PercentDecode, DecodesValidEscapesAndLeavesTheRest) {
  struct Row {
    std::string_view input;
    std::string_view decoded;
  } rows[] = {
      {"%41b", "Ab"},
      {"p%40ss%3a", "p@ss:"},
      {"%e2%82%AC", "€"},
      {"%2x%", "%2x%"},
      {"a%2", "a%2"},
      {"%%41", "%A"},
      {"%00", std::string_view("\0", 1)},
      {"", ""},
      {"plain+text", "plain+text"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(percentDecode(row.input), row.decoded) << "input: " << row.input;
  }
}

TEST(ResolveReference, FollowsTheRfcExamples) {
  auto base = parseUrl("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Row {
    std::string_view reference;
    std::string_view resolved;
  } rows[] = {
      // RFC 3986 section 5.4.1, normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // section 5.4.2, abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Row& row : rows) {
    auto reference = parseUrl(row.reference);
    ASSERT_TRUE(reference) << row.reference;
    EXPECT_EQ(resolveReference(*base, *reference).toString(), row.resolved)
        << "reference: " << quote(row.reference);
  }
}

TEST(ResolveReference, TakesTheAuthorityWholeFromWhereItComes) {
  struct Row {
    std::string_view base;
    std::string_view reference;
    std::string_view resolved;
  } rows[] = {
      {"http://u:p@a:1/b/c", "/d?e", "http://u:p@a:1/d?e"},  // inherited with user info
      {"http://u:p@a/b/c", "//h/x", "http://h/x"},           // new authority, none of the old
      {"http://u:p@a/b", "https://v@o:2/./x/../y", "https://v@o:2/y"},
      {"http://a", "g", "http://a/g"},             // base without a path
      {"http://a/b/c#frag", "d", "http://a/b/d"},  // base fragment dropped
      {"http://a/b/c", "//h", "http://h"},
      {"http://a/b/c", "HTTPS://H/P", "https://H/P"},
      {"foo:a/b", "../c", "foo:/c"},  // no authority, relative path
      {"foo:a", "./c", "foo:c"},
  };
  for (const Row& row : rows) {
    auto base = parseUrl(row.base);
    auto reference = parseUrl(row.reference);
    ASSERT_TRUE(base && reference) << row.base << " + " << row.reference;
    EXPECT_EQ(resolveReference(*base, *reference).toString(), row.resolved)
        << row.base << " + " << row.reference;
  }
}

}  // namespace
}  // namespace talvoro
