/*
 * Tests how YAML text becomes a Config and what `decodeConfig`, `validateConfig` and `loadConfig`
 * report when it doesn't. `decodeConfig` turns text into a Config or an error message.
 * `validateConfig` checks the files list of a decoded Config. `loadConfig` reads a path, then
 * decodes and validates it, and adds "parse config: " or "read config: " to failures as the rows
 * show. Most tests walk a table of rows and trace each row by its quoted input. Decode errors name
 * their line, and type problems are gathered together, while a syntax or encoding error is
 * reported alone.
 */
#include "config/config.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "os/os_error.h"
#include "support/temp_dir.h"

namespace talvoro {

// gtest finds this overload by argument-dependent lookup in Config's namespace, so it must stay in
// `talvoro` and not in the anonymous namespace; `PrintToString` in the validation test relies on
// it.
void PrintTo(const Config& config, std::ostream* out) {
  *out << "{TimeoutSeconds " << config.TimeoutSeconds << ", UserAgent " << quote(config.UserAgent)
       << ", Files [";
  for (const FileConfig& file : config.Files)
    *out << " {" << quote(file.Path) << ", " << quote(file.URL) << "}";
  *out << " ]}";
}

namespace {

// Bounds that negative overflow saturates to, while a timeout above kMax is an error instead.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each helper sets one field and leaves the rest as in an empty Config, so a row can compare the
// whole decoded Config with ==.
Config withTimeout(std::int64_t seconds) { return Config{seconds, "", {}}; }
Config withAgent(std::string agent) { return Config{0, std::move(agent), {}}; }
Config withFiles(std::vector<FileConfig> files) { return Config{0, "", std::move(files)}; }

// The text in UTF-16 of the given byte order, byte-order mark first.
std::string utf16(std::u16string_view text, bool littleEndian) {
  // FF FE marks little-endian and FE FF big-endian.
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    // Each code unit is split into two bytes; 'a' (0x0061) becomes 0x61 0x00 little-endian or 0x00
    // 0x61 big-endian.
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// Gives an empty string when times is zero or negative.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// One decoding case: the input text and the exact Config it must yield.
struct DecodeRow {
  std::string yaml;
  Config expected;
};

TEST(DecodeConfig, ReadsWhatTheFileSays) {
  // Worked numbers for the timeout rows: 2.9 and -2.9 truncate to 2 and -2, 1234e-2 is 12.34 and
  // gives 12, and 0.9223372036854775807e19 lands exactly on kMax. -9223372036854775809 and -1e30
  // clamp to kMin. Only the first document counts, so a later document, even an invalid one, never
  // changes the result.
  const std::vector<DecodeRow> rows = {
      // Nothing, or only a null, is an empty Config.
      {"", {}},
      {"# only a comment\n\n# and another\n", {}},
      {"~\n", {}},
      {"null", {}},
      {"NULL\n", {}},
      {"---\n", {}},
      {"--- ~\n...\n", {}},
      {"timeout_seconds: 5\nuser_agent: fleet/2\nfiles:\n  - path: a.bin\n    url: http://h/a\n"
       "  - path: b.bin\n    url: https://h/b\n",
       {5, "fleet/2", {{"a.bin", "http://h/a"}, {"b.bin", "https://h/b"}}}},
      {"{files: [{path: a, url: 'http://h/a'}], timeout_seconds: 1}",
       {1, "", {{"a", "http://h/a"}}}},
      {"user_agent: a\r\nfiles: []\r\n", withAgent("a")},
      // Any scalar is text as written.
      {"user_agent: true", withAgent("true")},
      {"user_agent: 1.50", withAgent("1.50")},
      {"user_agent: 2024-01-01", withAgent("2024-01-01")},
      {"user_agent: 0x1F", withAgent("0x1F")},
      {"user_agent: '  spaced  '", withAgent("  spaced  ")},
      {"user_agent: 'it''s'", withAgent("it's")},
      {"user_agent: \"tab\\there \\u00e9\"", withAgent("tab\there \u00e9")},
      {"user_agent: |\n  line one\n  line two\n", withAgent("line one\nline two\n")},
      {"user_agent: >-\n  folded\n  text\n", withAgent("folded text")},
      {"user_agent: grüße ✓", withAgent("grüße ✓")},
      {"user_agent: !!str 12", withAgent("12")},
      // A null leaves the field empty; a quoted null is text.
      {"user_agent: ~", {}},
      {"user_agent: null", {}},
      {"user_agent: Null", {}},
      {"user_agent: NULL", {}},
      {"user_agent:", {}},
      {"user_agent: \"null\"", withAgent("null")},
      {"user_agent: '~'", withAgent("~")},
      {"user_agent: ''", {}},
      {"user_agent: !!str null", withAgent("null")},
      {"files:\n  - path: ~\n    url:\n", withFiles({{"", ""}})},
      // Keys are exact; other keys are ignored whatever they hold.
      {"Files: [{path: a, url: u}]\nUSER_AGENT: x\ntimeout: 9\n", {}},
      {"extra: {a: [1, {b: c}], d: !custom [x]}\nuser_agent: a\n", withAgent("a")},
      {"files:\n  - path: a\n    url: u\n    sha256: 00\n    options: {mode: [1, 2]}\n",
       withFiles({{"a", "u"}})},
      {"~: 1\n'': 2\n1: 3\nuser_agent: a\n", withAgent("a")},
      // timeout_seconds: YAML integers and floats, truncated toward zero.
      {"timeout_seconds: 0", {}},
      {"timeout_seconds: 30", withTimeout(30)},
      {"timeout_seconds: +7", withTimeout(7)},
      {"timeout_seconds: -5", withTimeout(-5)},
      {"timeout_seconds: 007", withTimeout(7)},
      {"timeout_seconds: 0x1f", withTimeout(31)},
      {"timeout_seconds: 0o17", withTimeout(15)},
      {"timeout_seconds: 2.9", withTimeout(2)},
      {"timeout_seconds: -2.9", withTimeout(-2)},
      {"timeout_seconds: -0.5", withTimeout(0)},
      {"timeout_seconds: .5", withTimeout(0)},
      {"timeout_seconds: 1.", withTimeout(1)},
      {"timeout_seconds: 1e3", withTimeout(1000)},
      {"timeout_seconds: 1E3", withTimeout(1000)},
      {"timeout_seconds: 1.5e1", withTimeout(15)},
      {"timeout_seconds: 1234e-2", withTimeout(12)},
      {"timeout_seconds: 1e-400", withTimeout(0)},
      {"timeout_seconds: 0e99999999999999999999", withTimeout(0)},
      {"timeout_seconds: 9223372036854775807", withTimeout(kMax)},
      {"timeout_seconds: 9223372036854775807.999", withTimeout(kMax)},
      {"timeout_seconds: 0.9223372036854775807e19", withTimeout(kMax)},
      {"timeout_seconds: -9223372036854775808", withTimeout(kMin)},
      {"timeout_seconds: -9223372036854775809", withTimeout(kMin)},
      {"timeout_seconds: -1e30", withTimeout(kMin)},
      {"timeout_seconds: -0x8000000000000001", withTimeout(kMin)},
      {"timeout_seconds: ~", {}},
      {"timeout_seconds:", {}},
      // files: null or empty is no entries; null items are skipped.
      {"files:", {}},
      {"files: ~", {}},
      {"files: []", {}},
      {"files:\n  -\n  - ~\n  - null\n", {}},
      {"files:\n  -\n  - path: a\n    url: u\n  - ~\n  - path: b\n    url: v\n",
       withFiles({{"a", "u"}, {"b", "v"}})},
      {"files:\n  - {}\n", withFiles({{"", ""}})},
      {"files:\n  - path: same\n    url: u\n  - path: same\n    url: u\n",
       withFiles({{"same", "u"}, {"same", "u"}})},
      {"files:\n  - path: '  a b  '\n    url: 'HTTP://H/a  '\n",
       withFiles({{"  a b  ", "HTTP://H/a  "}})},
      // Only the first document counts, whatever follows it.
      {"user_agent: a\n---\nuser_agent: b\nfiles: [{path: x, url: y}]\n", withAgent("a")},
      {"user_agent: a\n--- [unclosed\n", withAgent("a")},
      {"user_agent: a\n---\nuser_agent: a\nuser_agent: a\n", withAgent("a")},
      {"user_agent: a\n--- \xFF\xFE\n", withAgent("a")},
      {"user_agent: a\n...\n\xFF [\n", withAgent("a")},
      {"user_agent: a\n---\n%YAML 2.0\n---\n", withAgent("a")},
      // Byte-order marks.
      {"\xEF\xBB\xBFuser_agent: grüße\n", withAgent("grüße")},
      {utf16(u"user_agent: grüße ✓\nfiles:\n  - path: ä\n    url: http://h/ä\n", true),
       {0, "grüße ✓", {{"ä", "http://h/ä"}}}},
      {utf16(u"user_agent: grüße ✓\nfiles:\n  - path: ä\n    url: http://h/ä\n", false),
       {0, "grüße ✓", {{"ä", "http://h/ä"}}}},
      {utf16(u"timeout_seconds: 12\n", true), withTimeout(12)},
      // Aliases are followed; recursive ones in ignored keys are harmless.
      {"agent: &ua fleet\nuser_agent: *ua\n", withAgent("fleet")},
      {"t: &t 2.5\ntimeout_seconds: *t\n", withTimeout(2)},
      {"e: &e {path: a, url: u}\nfiles: [*e, *e]\n", withFiles({{"a", "u"}, {"a", "u"}})},
      {"list: &l [{path: a, url: u}]\nfiles: *l\n", withFiles({{"a", "u"}})},
      {"loop: &x [*x, {a: *x}]\nuser_agent: a\n", withAgent("a")},
      {"deep: " + std::string(200, '[') + std::string(200, ']') + "\nuser_agent: a\n",
       withAgent("a")},
  };
  // Every row must decode; an ASSERT failure returns from the test, so the first row that fails to
  // decode ends the run.
  for (const DecodeRow& row : rows) {
    // Only the first 300 bytes go into the trace, so very long inputs such as the nested-bracket
    // row stay readable.
    SCOPED_TRACE(quote(row.yaml.substr(0, 300)));
    Result<Config> config = decodeConfig(row.yaml);
    ASSERT_TRUE(config) << config.error().message();
    // Compares the whole Config, so a field that is set but not expected fails the row.
    EXPECT_EQ(*config, row.expected);
  }
}

// For exact checks, message is the full error text. For prefix checks it is the start of the text,
// and in the edge-case table an empty message means loading must succeed.
struct FailRow {
  std::string yaml;
  std::string message;
};

// Problems of type and repeated keys, each on its own line with its line
// number, all of them together.
TEST(DecodeConfig, CollectsEveryProblemWithItsLine) {
  // Suffix shared by every timeout type error.
  const std::string notNumber = " as timeout_seconds (an unquoted number)";
  // Problems are joined by newlines in file order, and each carries the line of the offending
  // node. A duplicate key is an error even when both values match, and a quoted 'files' is the
  // same key as files. Text in a message is cut to 40 characters plus "...", so the 60 y's show as
  // 40. A problem reached through an alias is reported at the alias's line.
  const std::vector<FailRow> rows = {
      {"- a\n", "line 1: cannot read a list as the top level (a mapping of settings)"},
      {"\n\nhello\n", "line 3: cannot read \"hello\" as the top level (a mapping of settings)"},
      {"'null'\n", "line 1: cannot read \"null\" as the top level (a mapping of settings)"},
      {"user_agent: a\nuser_agent: a\n",
       "line 2: key \"user_agent\" already set in this mapping (first on line 1)"},
      {"other: 1\nother: 1\n",
       "line 2: key \"other\" already set in this mapping (first on line 1)"},
      {"files: []\n'files': []\n",
       "line 2: key \"files\" already set in this mapping (first on line 1)"},
      {"files:\n  - path: a\n    url: u\n    path: a\n",
       "line 4: key \"path\" already set in this mapping (first on line 2)"},
      {"? [a]\n: 1\n", "line 1: cannot read a list as a key (text)"},
      {"{a: 1}: 1\n", "line 1: cannot read a mapping as a key (text)"},
      {"timeout_seconds: \"5\"", "line 1: cannot read \"5\"" + notNumber},
      {"timeout_seconds: '5'", "line 1: cannot read \"5\"" + notNumber},
      {"timeout_seconds: !!str 5", "line 1: cannot read \"5\"" + notNumber},
      {"timeout_seconds: |\n  5\n", "line 1: cannot read \"5\\n\"" + notNumber},
      {"timeout_seconds: [5]", "line 1: cannot read a list" + notNumber},
      {"timeout_seconds: {a: 5}", "line 1: cannot read a mapping" + notNumber},
      {"timeout_seconds: abc", "line 1: cannot read \"abc\"" + notNumber},
      {"timeout_seconds: 9223372036854775808",
       "line 1: timeout_seconds \"9223372036854775808\" is larger than 9223372036854775807"},
      {"timeout_seconds: 9223372036854775808.0",
       "line 1: timeout_seconds \"9223372036854775808.0\" is larger than 9223372036854775807"},
      {"timeout_seconds: 1e30",
       "line 1: timeout_seconds \"1e30\" is larger than 9223372036854775807"},
      {"timeout_seconds: 0x8000000000000000",
       "line 1: timeout_seconds \"0x8000000000000000\" is larger than 9223372036854775807"},
      {"user_agent: [a]", "line 1: cannot read a list as user_agent (text)"},
      {"user_agent:\n  a: b\n", "line 2: cannot read a mapping as user_agent (text)"},
      {"files:\n  - path: [a]\n    url: {}\n",
       "line 2: cannot read a list as path (text)\nline 3: cannot read a mapping as url (text)"},
      {"files: abc", "line 1: cannot read \"abc\" as files (a list of entries)"},
      {"files: 'null'", "line 1: cannot read \"null\" as files (a list of entries)"},
      {"files:\n  path: a\n", "line 2: cannot read a mapping as files (a list of entries)"},
      {"files:\n  - abc\n  - [path, url]\n  - ''\n",
       "line 2: cannot read \"abc\" as an entry of files (a mapping with path and url)\n"
       "line 3: cannot read a list as an entry of files (a mapping with path and url)\n"
       "line 4: cannot read \"\" as an entry of files (a mapping with path and url)"},
      {"timeout_seconds: x\nuser_agent: [a]\nfiles:\n  - path: {}\n    url: u\n    url: v\n  - 5\n"
       "timeout_seconds: 1\n",
       "line 1: cannot read \"x\"" + notNumber +
           "\n"
           "line 2: cannot read a list as user_agent (text)\n"
           "line 4: cannot read a mapping as path (text)\n"
           "line 6: key \"url\" already set in this mapping (first on line 5)\n"
           "line 7: cannot read \"5\" as an entry of files (a mapping with path and url)\n"
           "line 8: key \"timeout_seconds\" already set in this mapping (first on line 1)"},
      // A problem reached through an alias is told where the alias stands, and
      // an entry used twice is checked once.
      {"t: &t abc\ntimeout_seconds: *t\n", "line 2: cannot read \"abc\"" + notNumber},
      {"e: &e {path: [x], url: u}\nfiles: [*e, *e]\n", "line 1: cannot read a list as path (text)"},
      {"user_agent: " + std::string(60, 'x') + "\nfiles: " + std::string(60, 'y') + "\n",
       "line 2: cannot read \"" + std::string(40, 'y') + "\"... as files (a list of entries)"},
  };
  // Unlike the decode test, these messages must match in full, with every problem present.
  for (const FailRow& row : rows) {
    SCOPED_TRACE(quote(row.yaml.substr(0, 300)));
    Result<Config> config = decodeConfig(row.yaml);
    // A Result converts to false when it holds an error, which `error()` then exposes.
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), row.message);
  }
}

// Each text is a valid YAML scalar but not an accepted number form. Booleans, dates, underscores,
// binary, infinities and NaN, malformed exponents and the upper-case 0X prefix are all refused,
// while 0x1f and 0o17 pass elsewhere. 0o8 fails because 8 is not an octal digit.
TEST(DecodeConfig, RejectsEveryTimeoutThatIsNotANumber) {
  for (const char* text :
       {"true",  "false", "yes",  "No",    "ON",   "off",  "y",   "2024-01-01", "12:30",
        "1_000", "0b101", ".inf", "-.Inf", ".nan", "+",    "--1", ".",          "1e",
        "e3",    "1.2.3", "0x",   "0xG",   "0o8",  "0X1F", "5s",  "1,5"}) {
    SCOPED_TRACE(text);
    Result<Config> config = decodeConfig(std::string("timeout_seconds: ") + text);
    ASSERT_FALSE(config);
    // The text is quoted with the same `quote` the decoder's messages use.
    EXPECT_EQ(
        config.error().message(),
        fmt::format("line 1: cannot read {} as timeout_seconds (an unquoted number)", quote(text)));
  }
}

// Syntax and encoding errors stand alone: nothing else is reported with them.
TEST(DecodeConfig, ReportsASyntaxOrEncodingErrorAlone) {
  const std::vector<FailRow> rows = {
      {"a:\n  b: 1\n c: 2\n", "line 3: did not find expected key"},
      {"timeout_seconds: x\nfiles: [\n", "line 3: did not find expected node content"},
      {"user_agent: 'open\n", "line 2: found unexpected end of stream"},
      {"\tuser_agent: a\n", "line 1: found character that cannot start any token"},
      {"a: b: c\n", "line 1: mapping values are not allowed in this context"},
      {"{files: []}}\n", "line 1: did not find expected <document start>"},
      {"user_agent: *nowhere\n", "line 1: alias \"*nowhere\" names no anchor defined before it"},
      // Deep nesting is cut short: libyaml would take quadratic time over it.
      {"deep: " + std::string(1'000'000, '['),
       "line 1: lists and mappings nested deeper than 256 levels"},
      {"timeout_seconds: x\nuser_agent: \xFF\n",
       "line 2: invalid leading UTF-8 octet (0xFF at byte 31)"},
      {"a: 1\r\nb: \xC3\x28\n", "line 2: invalid trailing UTF-8 octet (0x28 at byte 10)"},
      {"a: \xC3", "line 1: incomplete UTF-8 octet sequence (at byte 3)"},
      {std::string("a: 1\nb: x\0y\n", 12),
       "line 2: control characters are not allowed (0x00 at byte 9)"},
      // UTF-16 needs its byte-order mark; without it the zero bytes fail.
      {utf16(u"a: 1\n", true).substr(2),
       "line 1: control characters are not allowed (0x00 at byte 1)"},
      {utf16(u"a: 1\nb: \xDC00\n", true),
       "line 2: unexpected low surrogate area (0xDC00 at byte 18)"},
      {utf16(u"a: 1\n", false) + std::string(1, '\0'),
       "line 2: incomplete UTF-16 character (at byte 12)"},
  };
  // Only the start of each message is fixed here; the parser may add more text after it.
  for (const FailRow& row : rows) {
    SCOPED_TRACE(quote(row.yaml.substr(0, 300)));
    Result<Config> config = decodeConfig(row.yaml);
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().message().starts_with(row.message)) << config.error().message();
    // No newline means exactly one problem was reported.
    EXPECT_EQ(config.error().message().find('\n'), std::string::npos) << config.error().message();
  }
}

// Aliases never copy a node, and text repeated through them is bounded, so a
// small file cannot make decoding explode.
TEST(DecodeConfig, AliasesCannotMultiplyTheWork) {
  // Each level lists the previous one ten times, so expanding all 31 levels would make 10^31
  // copies of "lol"; decoding must finish without that.
  std::string laughs = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i <= 30; ++i) {
    // For i = 1 this appends "l1: &l1 [*l0, *l0, ...]" with ten aliases and a trailing comma.
    laughs += fmt::format("l{}: &l{} [{}]\n", i, i, repeat(fmt::format("*l{}, ", i - 1), 10));
  }
  laughs += "files: [{path: a, url: u}]\n";
  Result<Config> config = decodeConfig(laughs);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Files.size(), 1u);

  // About 124 KB of file repeats a 100,000-byte text through 2,000 aliases, about 200 MB, far
  // beyond twice the file size, so decoding must fail.
  const std::string big = "p: &p " + std::string(100'000, 'x') + "\nfiles:\n" +
                          repeat("  - {path: *p, url: *p}\n", 1000);
  config = decodeConfig(big);
  ASSERT_FALSE(config);
  // Only the ending is checked, since the line number in front depends on where the limit is
  // crossed.
  EXPECT_TRUE(config.error().message().ends_with(
      ": aliases repeat more text than twice the size of the file"))
      << config.error().message();

  // One entry of many keys used many times: its keys are walked once.
  std::string wide = "e: &e {path: a, url: u";
  // One mapping with 20,002 keys used by 20,000 aliases would mean 400 million key visits if it
  // were walked for each use; this must still decode quickly.
  for (int i = 0; i < 20'000; ++i) wide += fmt::format(", k{}: v", i);
  wide += "}\nfiles: [" + repeat("*e, ", 20'000) + "]\n";
  config = decodeConfig(wide);
  ASSERT_TRUE(config) << config.error().message();
  // Each alias still gives its own entry, so all 20,000 are kept.
  EXPECT_EQ(config->Files.size(), 20'000u);
}

// Validation trims whitespace, including Unicode spaces such as U+00A0, U+3000 and U+2003, before
// checking for emptiness. Schemes compare case-insensitively, a lone "http:" and a missing host
// pass, and duplicate entries are allowed. Entries are checked in order with path before url, so
// the row with an empty path at index 1 reports that and nothing later.
TEST(ValidateConfig, ReportsTheFirstProblemInOrder) {
  struct Row {
    std::vector<FileConfig> files;
    // A null message marks a Config that must pass.
    const char* message;  // nullptr: valid
  } rows[] = {
      {{}, "config.files must not be empty"},
      {{{"", "http://h/a"}}, "files[0].path must not be empty"},
      {{{" \t\r\n\v\f", "http://h/a"}}, "files[0].path must not be empty"},
      {{{"\u00a0\u3000", "http://h/a"}}, "files[0].path must not be empty"},
      {{{"", ""}}, "files[0].path must not be empty"},
      {{{"a", "  "}}, "files[0].url must not be empty"},
      {{{"a", "\u2003"}}, "files[0].url must not be empty"},
      {{{"a", "ftp://h/a"}}, "files[0].url must use http or https"},
      {{{"a", "h/a"}}, "files[0].url must use http or https"},
      {{{"a", "//h/a"}}, "files[0].url must use http or https"},
      {{{"a", "httpx://h/a"}}, "files[0].url must use http or https"},
      {{{"a", "http://h/a"}, {"b", "mailto:x@h"}}, "files[1].url must use http or https"},
      {{{"a", "http://h/a"}, {"", "ftp://x"}, {"", ""}}, "files[1].path must not be empty"},
      {{{"  a  ", "http://h/a"}}, nullptr},
      {{{"a", "HTTPS://H/A"}}, nullptr},
      {{{"a", "http://h/a  "}}, nullptr},
      {{{"a", "http:"}}, nullptr},
      {{{"a", "https:///no/host"}}, nullptr},
      {{{"a", "http://h/a"}, {"a", "http://h/a"}}, nullptr},
  };
  for (const Row& row : rows) {
    Config config = withFiles(row.files);
    // Traces the Config through the PrintTo overload above, since the row has no text form of its
    // own.
    SCOPED_TRACE(::testing::PrintToString(config));
    Status problem = validateConfig(config);
    if (row.message == nullptr) {
      EXPECT_FALSE(problem) << problem->message();
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->message(), row.message);
      // These problems come from validation's own checks, so none wraps a cause.
      EXPECT_EQ(problem->cause(), nullptr);
    }
  }
}

// When the URL fails to parse, the message is "files[0].url is invalid: parse \"<url>\": "
// followed by the parser's own message. Any password in the URL is shown as ***.
TEST(ValidateConfig, WrapsTheUrlParserError) {
  struct Row {
    const char* url;
    const char* prefix;
  } rows[] = {
      {" http://h/a", "files[0].url is invalid: parse \" http://h/a\": "},
      {"http://h/a\tb", "files[0].url is invalid: parse \"http://h/a\\tb\": "},
      {":http", "files[0].url is invalid: parse \":http\": "},
      {"http://h/%zz", "files[0].url is invalid: parse \"http://h/%zz\": "},
      {"http://host/f#%zz",
       "files[0].url is invalid: parse \"http://host/f#%zz\": invalid URL escape \"%zz\""},
      {"http://user:secret@h:port/",
       "files[0].url is invalid: parse \"http://user:***@h:port/\": "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    Status problem = validateConfig(withFiles({{"a", row.url}}));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->message().starts_with(row.prefix)) << problem->message();
    // The password from the last row must appear nowhere in the message.
    EXPECT_EQ(problem->message().find("secret"), std::string::npos) << problem->message();
    ASSERT_NE(problem->cause(), nullptr);
    // The wrapped cause's message must form the tail of the message, so nothing is added after it.
    EXPECT_TRUE(problem->message().ends_with(problem->cause()->message()));
  }
}

// loadConfig on real files: each failure of the file comes with its prefix.
TEST(LoadConfig, LoadsAGoodFile) {
  // Values are kept as written: the agent and path keep their spaces, the URL keeps its case, 2.9
  // becomes 2 and the null entry is dropped.
  test::TempDir dir;
  const auto path = dir / "sync.yaml";
  test::writeFile(path,
                  "timeout_seconds: 2.9\nuser_agent: ' agent '\nfiles:\n  -\n"
                  "  - path: ' a.bin '\n    url: HTTP://h/a.bin\n");
  Result<Config> config = loadConfig(path.string());
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, (Config{2, " agent ", {{" a.bin ", "HTTP://h/a.bin"}}}));
}

TEST(LoadConfig, NamesAMissingFileBySyncYamlOnly) {
  test::TempDir dir;
  // A missing file and a missing parent directory give the same message, naming only the base name
  // and with no cause.
  for (const auto& path : {dir / "sync.yaml", dir / "no-such-dir" / "sync.yaml"}) {
    SCOPED_TRACE(path.string());
    Result<Config> config = loadConfig(path.string());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), "config file \"sync.yaml\" not found");
    EXPECT_EQ(config.error().cause(), nullptr);
  }
}

TEST(LoadConfig, WrapsAReadFailure) {
  test::TempDir dir;
  const auto path = dir / "sync.yaml";
  // A directory at the config path makes reading fail for a reason other than absence.
  std::filesystem::create_directory(path);
  Result<Config> config = loadConfig(path.string());
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message().starts_with("read config: ")) << config.error().message();
  EXPECT_NE(config.error().message().find(path.string()), std::string::npos)
      << config.error().message();
  ASSERT_NE(config.error().cause(), nullptr);
  // This failure must not be classed as not-found, or it would be reported like the missing-file
  // case.
  EXPECT_FALSE(isNotFound(config.error()));
}

// The listed edge cases, each through a real file.
TEST(LoadConfig, EdgeCases) {
  const std::string mustNotBeEmpty = "config.files must not be empty";
  // Decode errors carry "parse config: ", while validation errors have no prefix. Null entries are
  // dropped before indexing, so the blank path in the row with a leading ~ is files[0]. An empty
  // message means the file must load.
  const FailRow rows[] = {
      {"", mustNotBeEmpty},
      {"# nothing here\n\n", mustNotBeEmpty},
      {"~\n", mustNotBeEmpty},
      {"files: []\n", mustNotBeEmpty},
      {"files:\n", mustNotBeEmpty},
      {"files:\n  -\n  - ~\n  - null\n", mustNotBeEmpty},
      {"file:\n  - path: a\n    url: http://h/a\n", mustNotBeEmpty},
      {"Files:\n  - path: a\n    url: http://h/a\n", mustNotBeEmpty},
      {"files: []\nfiles: []\n",
       "parse config: line 2: key \"files\" already set in this mapping (first on line 1)"},
      {"timeout_seconds: \"30\"\n",
       "parse config: line 1: cannot read \"30\" as timeout_seconds (an unquoted number)"},
      {"files: [\n", "parse config: line 2: did not find expected node content"},
      {"files:\n  - ~\n  - path: ' '\n    url: http://h/a\n", "files[0].path must not be empty"},
      {"files:\n  - path: ''\n    url: ''\n", "files[0].path must not be empty"},
      {"files:\n  - other: 1\n", "files[0].path must not be empty"},
      {"files:\n  - path: a\n    url: \"  \"\n", "files[0].url must not be empty"},
      {"files:\n  - path: a\n    url: ' http://h/a'\n",
       "files[0].url is invalid: parse \" http://h/a\": "},
      {"files:\n  - path: a\n    url: ftp://h/a\n", "files[0].url must use http or https"},
      {"files:\n  - path: a\n    url: h/a\n", "files[0].url must use http or https"},
      {"files:\n  - path: a\n    url: //h/a\n", "files[0].url must use http or https"},
      {"files:\n  - path: a\n    url: http://h/a\n---\nfiles: []\n", ""},
      {"timeout_seconds: -3\ntimeout: 5\nfiles:\n  - path: a\n    url: 'http://h/a '\n"
       "  - path: a\n    url: 'http:'\n",
       ""},
  };
  test::TempDir dir;
  const auto path = dir / "sync.yaml";
  for (const FailRow& row : rows) {
    SCOPED_TRACE(quote(row.yaml.substr(0, 300)));
    // The same path is rewritten for each row, replacing the last row's content.
    test::writeFile(path, row.yaml);
    Result<Config> config = loadConfig(path.string());
    if (row.message.empty()) {
      EXPECT_TRUE(config) << config.error().message();
      continue;
    }
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().message().starts_with(row.message)) << config.error().message();
  }
}

}  // namespace
}  // namespace talvoro
