#include "inject/strace_log.h"

#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "support/temp_dir.h"

namespace talvoro::inject {
namespace {

// strace's escapes in quoted strings and in paths: \\ \" \n \t \r \v \f,
// octal \NNN and hexadecimal \xHH.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      case 'x': {
        std::size_t used = 0;
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), &used, 16));
        i += used;
        break;
      }
      default:
        if (next >= '0' && next <= '7') {
          int value = 0, digits = 0;
          while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
            value = value * 8 + (text[i] - '0');
            ++i;
            ++digits;
          }
          --i;
          out += static_cast<char>(value);
        } else {
          out += next;
        }
    }
  }
  return out;
}

// Splits at the commas outside strings, brackets and descriptor paths.
std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> parts;
  std::string stack;
  std::string current;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      current += c;
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '[' || c == '{') {
      stack += c;
    } else if (c == '<' && !current.empty() &&
               std::isalnum(static_cast<unsigned char>(current.back()))) {
      stack += c;  // a descriptor's path follows its number
    } else if ((c == ')' || c == ']' || c == '}' || c == '>') && !stack.empty()) {
      const char open = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : '<';
      if (stack.back() == open) stack.pop_back();
    } else if (c == ',' && stack.empty()) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.empty()) parts.push_back(current);
  for (std::string& part : parts) {
    std::size_t start = part.find_first_not_of(' ');
    part = start == std::string::npos ? std::string() : part.substr(start);
  }
  return parts;
}

TracedArgument argumentOf(const std::string& text) {
  TracedArgument arg;
  arg.text = text;
  if (!text.empty() && text.front() == '"') {
    std::size_t end = 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    arg.str = unescaped(std::string_view(text).substr(1, end - 1));
    return arg;
  }
  std::size_t open = text.find('<');
  std::string number = text.substr(0, open);
  bool isNumber = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  if (isNumber || number == "AT_FDCWD") {
    if (open != std::string::npos && text.back() == '>') {
      arg.fd = isNumber ? std::stoi(number) : -100;
      arg.fdPath = unescaped(std::string_view(text).substr(open + 1, text.size() - open - 2));
    }
  }
  return arg;
}

// The result part after " = ": "3</x>", "-1 EIO (Input/output error) (INJECTED)", "?".
void readResult(std::string_view text, TracedCall& call) {
  call.injected = text.find("(INJECTED)") != std::string_view::npos;
  if (text.starts_with("?")) return;
  std::size_t end = 0;
  std::string head(text.substr(0, text.find(' ')));
  std::size_t open = head.find('<');
  std::string number = head.substr(0, open);
  try {
    call.result = std::stoll(number, &end, 0);
  } catch (const std::exception&) {
    throw std::runtime_error("result " + std::string(text));
  }
  if (open != std::string::npos && head.back() == '>') {
    call.resultPath = unescaped(std::string_view(head).substr(open + 1, head.size() - open - 2));
  }
  if (call.result < 0) {
    std::size_t space = text.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = text.substr(space + 1);
      call.error = std::string(rest.substr(0, rest.find(' ')));
    }
  }
}

// Where the arguments of "ARGS) = RESULT" end: at the last ')' followed by
// blanks (strace pads short calls to a column) and "= ".
std::size_t endOfArguments(std::string_view line) {
  for (std::size_t equals = line.rfind(" = "); equals != std::string_view::npos && equals > 0;
       equals = line.rfind(" = ", equals - 1)) {
    std::size_t close = line.find_last_not_of(' ', equals);
    if (close != std::string_view::npos && line[close] == ')') return close;
    if (equals == 0) break;
  }
  return std::string_view::npos;
}

TracedCall callOf(int pid, const std::string& name, std::string_view line) {
  std::size_t end = endOfArguments(line);
  if (end == std::string_view::npos) throw std::runtime_error("no result");
  TracedCall call;
  call.pid = pid;
  call.name = name;
  for (const std::string& text : splitArguments(line.substr(0, end))) {
    call.args.push_back(argumentOf(text));
  }
  readResult(line.substr(line.find("= ", end) + 2), call);
  return call;
}

}  // namespace

std::vector<TracedCall> parseStraceLog(const std::string& text) {
  std::vector<TracedCall> calls;
  std::map<int, std::pair<std::string, std::string>> unfinished;  // pid: name, arguments so far
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    try {
      std::string_view rest(line);
      int pid = 0;
      std::size_t digits = rest.find_first_not_of("0123456789");
      if (digits > 0 && digits != std::string_view::npos && rest[digits] == ' ') {
        pid = std::stoi(std::string(rest.substr(0, digits)));
        rest = rest.substr(rest.find_first_not_of(' ', digits));
      }
      if (rest.starts_with("---") || rest.starts_with("+++") || rest.empty()) continue;
      if (rest.starts_with("<... ")) {
        std::size_t nameEnd = rest.find(' ', 5);
        std::string name(rest.substr(5, nameEnd - 5));
        std::size_t resumed = rest.find("resumed>");
        if (resumed == std::string_view::npos) throw std::runtime_error("resumed");
        auto started = unfinished.find(pid);
        std::string args = started != unfinished.end() ? started->second.second : "";
        if (started != unfinished.end()) unfinished.erase(started);
        calls.push_back(callOf(pid, name, args + std::string(rest.substr(resumed + 8))));
        continue;
      }
      std::size_t open = rest.find('(');
      if (open == std::string_view::npos) throw std::runtime_error("no call");
      std::string name(rest.substr(0, open));
      std::string_view args = rest.substr(open + 1);
      constexpr std::string_view kUnfinished = " <unfinished ...>";
      if (args.ends_with(kUnfinished)) {
        unfinished[pid] = {name, std::string(args.substr(0, args.size() - kUnfinished.size()))};
        continue;
      }
      if (endOfArguments(args) == std::string_view::npos) {
        continue;  // a call that never returned (the process ended inside it)
      }
      calls.push_back(callOf(pid, name, args));
    } catch (const std::exception& error) {
      throw std::runtime_error("strace line does not parse (" + std::string(error.what()) +
                               "): " + line);
    }
  }
  return calls;
}

std::vector<TracedCall> readStraceLog(const std::filesystem::path& file) {
  return parseStraceLog(test::readFile(file));
}

}  // namespace talvoro::inject
