// The status text of a response as messages show it ("404 Not Found").
//
// Pure functions over the status line libcurl reports, so every protocol
// version gets the same rule. Nothing here fails: a line that does not look
// like a status line is treated as one of HTTP/2.
#pragma once

#include <string>
#include <string_view>

namespace talvoro {

// The standard reason phrase of `code` (RFC 9110 and its registered
// extensions), or an empty text for a code without one.
std::string_view standardReasonPhrase(long code);

// The status text for `statusLine` (CR LF already removed or not):
//  - HTTP/1.x: what follows the protocol version with leading blanks removed,
//    as sent ("404 Not Found", "200", "299 Custom words"), but for controls
//    and invalid UTF-8, which are escaped (escapeControls), so that a server
//    cannot write its own lines or terminal commands into messages and log;
//  - HTTP/2 and later, which carry no reason phrase: the code, a blank and the
//    standard phrase, or the code and a blank when it has no standard phrase.
// `code` is the status code libcurl parsed from the same line.
std::string statusTextFromLine(std::string_view statusLine, long code);

}  // namespace talvoro
