// The head of a response as libcurl passes it on, one header line at a time:
// the status line, the fields the client reads, and the blank line that ends
// it.
//
// Pure text, the same for every protocol version (libcurl hands HTTP/2 heads
// on as HTTP/1 lines). Nothing here fails: a line without a colon, and a field
// the client does not read, are passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// The fields of the head read so far.
struct HeadFields {
  std::string statusLine;                     // as received, CR LF included
  std::optional<std::string> location;        // the first Location value
  std::vector<std::string> contentEncodings;  // every Content-Encoding value, in order
  // The last Content-Length value, when it is 1 to 18 decimal digits; a last
  // one that is not leaves none.
  std::optional<long long> contentLength;
  // A Transfer-Encoding field came, whatever its value: a transfer coding
  // frames the body, and Content-Length does not.
  bool transferCoded = false;
};

enum class HeadLine {
  status,  // a status line: a new head begins
  field,   // any other line of the head
  end,     // the blank line after the head
};

class ResponseHeadReader {
 public:
  // Takes one line, CR LF included or not. A line that begins with "HTTP/" is
  // a status line: it starts a new head (the final one after an interim 1xx
  // response), and the fields of the one before are dropped. A line of
  // blanks only (space, tab, CR, LF) ends the head. Any other line is a field,
  // "Name: value": the name compared without regard to letter case, the value
  // without the blanks around it.
  HeadLine take(std::string_view line);

  const HeadFields& fields() const { return fields_; }

 private:
  HeadFields fields_;
};

}  // namespace talvoro
