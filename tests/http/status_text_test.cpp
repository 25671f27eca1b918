#include "http/status_text.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(StatusText, Http1KeepsTheServersWordsAndLaterVersionsUseTheStandardPhrase) {
  struct Row {
    const char* line;
    long code;
    const char* text;
  } rows[] = {
      {"HTTP/1.1 404 Not Found\r\n", 404, "404 Not Found"},
      {"HTTP/1.0 299 Custom Words Here\n", 299, "299 Custom Words Here"},
      {"HTTP/1.1 200 Fine\tand dandy \r\n", 200, "200 Fine\tand dandy "},
      {"HTTP/1.1 200\r\n", 200, "200"},
      {"HTTP/2 404 \r\n", 404, "404 Not Found"},
      {"HTTP/2 200 \r\n", 200, "200 OK"},
      {"HTTP/2 308 \r\n", 308, "308 Permanent Redirect"},
      {"HTTP/2 599 \r\n", 599, "599 "},
      {"HTTP/2 299\r\n", 299, "299 "},
      {"HTTP/3 503 \r\n", 503, "503 Service Unavailable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(statusTextFromLine(row.line, row.code), row.text);
  }
}

}  // namespace
}  // namespace talvoro
