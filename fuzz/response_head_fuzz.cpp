// Response heads through ResponseHeadReader, line by line as libcurl hands
// them on. Any bytes, cut into lines after each line feed: a line is a status
// line exactly when it begins with "HTTP/", the end exactly when it is blanks
// only; the status line kept is the last one; the values kept have no blanks
// around them and stand in the input; a length is at most 18 digits. And a
// head written from the input (an interim head first or not, the fields in
// any letter case, blanks around the values, lines ending in CR LF or LF)
// reads back as written: the first Location, every Content-Encoding in
// order, the last Content-Length when it is 1 to 18 digits, and whether a
// Transfer-Encoding came.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "http/response_head_reader.h"

using namespace talvoro;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool blanksOnly(std::string_view text) {
  for (char c : text) {
    if (!isBlank(c)) return false;
  }
  return true;
}

bool trimmed(std::string_view value) {
  return value.empty() || (!isBlank(value.front()) && !isBlank(value.back()));
}

void checkAnyLines(std::string_view input) {
  ResponseHeadReader reader;
  std::string lastStatus;
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t feed = input.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? input.size() : feed + 1;
    const std::string_view line = input.substr(start, end - start);
    start = end;
    const HeadLine kind = reader.take(line);
    const HeadLine expected = line.starts_with("HTTP/") ? HeadLine::status
                              : blanksOnly(line)        ? HeadLine::end
                                                        : HeadLine::field;
    fuzz::require(kind == expected, "a line is status, field or end by its text", input,
                  std::string(line));
    if (kind == HeadLine::status) lastStatus = line;
  }
  const HeadFields& fields = reader.fields();
  fuzz::require(fields.statusLine == lastStatus, "the status line is the last one", input,
                fields.statusLine);
  std::vector<std::string_view> values(fields.contentEncodings.begin(),
                                       fields.contentEncodings.end());
  if (fields.location) values.push_back(*fields.location);
  for (std::string_view value : values) {
    fuzz::require(trimmed(value), "a value has no blanks around it", input, std::string(value));
    fuzz::require(input.find(value) != std::string_view::npos, "a value stands in the input", input,
                  std::string(value));
  }
  if (fields.contentLength) {
    fuzz::require(*fields.contentLength >= 0 && *fields.contentLength <= 999'999'999'999'999'999,
                  "a length is at most 18 digits", input, std::to_string(*fields.contentLength));
  }
}

// Reads the input as the bytes that drive the writer below; past its end,
// zeros.
class Bytes {
 public:
  explicit Bytes(std::string_view input) : input_(input) {}
  bool done() const { return at_ >= input_.size(); }
  unsigned char next() {
    return at_ < input_.size() ? static_cast<unsigned char>(input_[at_++]) : 0;
  }

 private:
  std::string_view input_;
  std::size_t at_ = 0;
};

// `name` with the letters the bits of `mask` choose in capitals, the others small.
std::string inCase(std::string_view name, unsigned mask) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z' && ((mask >> (i % 16)) & 1) != 0) c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  return out;
}

// A value of up to 31 bytes from the input without line breaks and without
// blanks at either end, as a server's field value reads once trimmed.
std::string valueFrom(Bytes& bytes) {
  const std::size_t length = bytes.next() % 32;
  std::string value;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(bytes.next());
    value += c == '\r' || c == '\n' ? 'x' : c;
  }
  while (!value.empty() && isBlank(value.front())) value.erase(0, 1);
  while (!value.empty() && isBlank(value.back())) value.pop_back();
  return value;
}

std::string blanksFrom(unsigned char bits) {
  static constexpr std::string_view kBlanks[] = {"", " ", "\t", "  \t "};
  return std::string(kBlanks[bits % 4]);
}

struct Written {
  std::vector<std::string> lines;
  HeadFields fields;
};

// One head's fields, written as lines from the input's bytes.
void writeFields(Bytes& bytes, Written& written, bool kept) {
  bool locationSeen = false;
  for (int count = bytes.next() % 12; count > 0 && !bytes.done(); --count) {
    const unsigned char kind = bytes.next();
    const unsigned mask = bytes.next() | (bytes.next() << 8);
    const unsigned char pad = bytes.next();
    const std::string ending = (pad & 0x10) != 0 ? "\n" : "\r\n";
    std::string name;
    std::string value;
    switch (kind % 6) {
      case 0:
        name = "Location";
        value = valueFrom(bytes);
        if (kept && !locationSeen) written.fields.location = value;
        locationSeen = true;
        break;
      case 1:
        name = "Content-Encoding";
        value = valueFrom(bytes);
        if (kept) written.fields.contentEncodings.push_back(value);
        break;
      case 2: {
        name = "Content-Length";
        const std::size_t digits = bytes.next() % 21;
        for (std::size_t i = 0; i < digits; ++i)
          value += static_cast<char>('0' + bytes.next() % 10);
        if (kept) {
          written.fields.contentLength.reset();
          if (!value.empty() && value.size() <= 18)
            written.fields.contentLength = std::stoll(value);
        }
        break;
      }
      case 3:
        name = "X-Other";
        value = valueFrom(bytes);
        break;
      case 4:
        name = "Transfer-Encoding";
        value = valueFrom(bytes);
        if (kept) written.fields.transferCoded = true;
        break;
      default:  // a line without a colon, passed over
        std::string words = valueFrom(bytes);
        for (char& c : words) {
          if (c == ':') c = ';';
        }
        written.lines.push_back("Junk" + words + ending);
        continue;
    }
    written.lines.push_back(inCase(name, mask) + ":" + blanksFrom(pad) + value +
                            blanksFrom(pad >> 2) + ending);
  }
}

void checkWrittenHead(std::string_view input) {
  Bytes bytes(input);
  Written written;
  const bool interim = (bytes.next() & 1) != 0;
  if (interim) {
    written.lines.push_back("HTTP/1.1 100 Continue\r\n");
    writeFields(bytes, written, false);
    written.lines.push_back("\r\n");
  }
  written.fields.statusLine = "HTTP/1.1 200 OK\r\n";
  written.lines.push_back(written.fields.statusLine);
  writeFields(bytes, written, true);
  written.lines.push_back("\r\n");

  ResponseHeadReader reader;
  std::string sent;
  for (const std::string& line : written.lines) {
    sent += line;
    (void)reader.take(line);
  }
  const HeadFields& fields = reader.fields();
  fuzz::require(fields.statusLine == written.fields.statusLine, "the final status line is kept",
                sent, fields.statusLine);
  fuzz::require(fields.location == written.fields.location, "the first Location is read back", sent,
                fields.location.value_or("(none)"));
  fuzz::require(fields.contentEncodings == written.fields.contentEncodings,
                "every Content-Encoding is read back in order", sent);
  fuzz::require(fields.contentLength == written.fields.contentLength,
                "the last Content-Length is read back", sent,
                fields.contentLength ? std::to_string(*fields.contentLength) : "(none)");
  fuzz::require(fields.transferCoded == written.fields.transferCoded,
                "a Transfer-Encoding of the final head is seen, and only one", sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  checkAnyLines(input);
  checkWrittenHead(input);
  return 0;
}
