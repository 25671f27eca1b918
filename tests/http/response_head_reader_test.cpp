#include "http/response_head_reader.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvoro {
namespace {

// Heads line by line as libcurl hands them on, with what each line is and
// the fields read at the end.
TEST(ResponseHeadReader, ReadsTheFieldsOfTheLastHead) {
  using enum HeadLine;
  const struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::vector<HeadLine> kinds;
    HeadFields fields;
  } rows[] = {
      {"plain",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "Server: x\r\n", "\r\n"},
       {status, field, field, end},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, 12}},
      {"names in any case, values without their blanks",
       {"HTTP/2 302\r\n", "LOCATION: \t /next \t\r\n", "content-encoding:  gzip \r\n",
        "CONTENT-length:007\r\n", "\r\n"},
       {status, field, field, field, end},
       {"HTTP/2 302\r\n", "/next", {"gzip"}, 7}},
      {"the first Location, every coding, the last length",
       {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "Location: /b\r\n",
        "Content-Encoding: gzip\r\n", "Content-Encoding: br, x\r\n", "Content-Length: 5\r\n",
        "Content-Length: 9\r\n", "\r\n"},
       {status, field, field, field, field, field, field, end},
       {"HTTP/1.1 301 Moved\r\n", "/a", {"gzip", "br, x"}, 9}},
      {"an interim head's fields are dropped",
       {"HTTP/1.1 100 Continue\r\n", "Location: /early\r\n", "Content-Length: 3\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "\r\n"},
       {status, field, field, end, status, field, end},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {"gzip"}, std::nullopt}},
      {"a last length that is no number leaves none",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 10\r\n", "Content-Length: 1 0\r\n"},
       {status, field, field},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, std::nullopt}},
      {"18 digits",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 999999999999999999\r\n"},
       {status, field},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, 999999999999999999}},
      {"19 digits are too many",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 1000000000000000000\r\n"},
       {status, field},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, std::nullopt}},
      {"a sign", {"Content-Length: +5\r\n"}, {field}, {"", std::nullopt, {}, std::nullopt}},
      {"an empty length", {"Content-Length:\r\n"}, {field}, {"", std::nullopt, {}, std::nullopt}},
      {"lines without a colon, and names with blanks, are passed over",
       {"HTTP/1.1 200 OK", "Location /x", "Location : /y", " Content-Length: 4", "\t \r\n"},
       {status, field, field, field, end},
       {"HTTP/1.1 200 OK", std::nullopt, {}, std::nullopt}},
      {"an empty Location counts as the first",
       {"Location:\r\n", "Location: /later\r\n", "\n"},
       {field, field, end},
       {"", "", {}, std::nullopt}},
      {"a Transfer-Encoding field, whatever its value",
       {"HTTP/1.1 200 OK\r\n", "transfer-encoding:\r\n", "Content-Length: 9437184\r\n", "\r\n"},
       {status, field, field, end},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, 9437184, true}},
      {"an interim head's Transfer-Encoding is dropped",
       {"HTTP/1.1 103 Early Hints\r\n", "Transfer-Encoding: chunked\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "Content-Length: 4\r\n", "\r\n"},
       {status, field, end, status, field, end},
       {"HTTP/1.1 200 OK\r\n", std::nullopt, {}, 4, false}},
      {"only a line beginning with HTTP/ is a status line",
       {"http/1.1 200 OK\r\n", "XHTTP/1.1 200\r\n", ""},
       {field, field, end},
       {"", std::nullopt, {}, std::nullopt}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResponseHeadReader reader;
    std::vector<HeadLine> kinds;
    for (const std::string& line : row.lines) kinds.push_back(reader.take(line));
    EXPECT_EQ(kinds, row.kinds);
    const HeadFields& fields = reader.fields();
    EXPECT_EQ(fields.statusLine, row.fields.statusLine);
    EXPECT_EQ(fields.location, row.fields.location);
    EXPECT_EQ(fields.contentEncodings, row.fields.contentEncodings);
    EXPECT_EQ(fields.contentLength, row.fields.contentLength);
    EXPECT_EQ(fields.transferCoded, row.fields.transferCoded);
  }
}

}  // namespace
}  // namespace talvoro
