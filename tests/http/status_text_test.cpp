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

// The server's words reach messages and the log, so nothing in them may start
// a new line or steer a terminal.
TEST(StatusText, ControlsAndInvalidBytesInTheReasonPhraseAreEscaped) {
  struct Row {
    const char* line;
    const char* text;
  } rows[] = {
      {"HTTP/1.1 404 \x1b[2J\x1b[HNot Found\rFAKE 2026-01-01 00:00:00 SYNC completed "
       "successfully\r\n",
       R"(404 \x1b[2J\x1b[HNot Found\rFAKE 2026-01-01 00:00:00 SYNC completed successfully)"},
      {"HTTP/1.1 404 Not\nFound\r\n", R"(404 Not\nFound)"},
      {"HTTP/1.1 404 Not\x7f\x01"
       "Found\r\n",
       R"(404 Not\x7f\x01Found)"},
      {"HTTP/1.1 404 \xc2\x9b"
       "2J Not Found\r\n",
       R"(404 \u009b2J Not Found)"},
      {"HTTP/1.1 404 Nicht gef\xfcnden\r\n", R"(404 Nicht gef\xfcnden)"},
      {"HTTP/1.1 404 Nicht gefunden \xc3\xbc \"\\\r\n", "404 Nicht gefunden \xc3\xbc \"\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(statusTextFromLine(row.line, 404), row.text);
  }
}

}  // namespace
}  // namespace talvoro
