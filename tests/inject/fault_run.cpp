#include "inject/fault_run.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "support/digest.h"
#include "support/run_files.h"
#include "support/test_data.h"

namespace talvoro::inject {
namespace {

namespace fs = std::filesystem;

using test::kKiB;
using test::kMiB;
using test::patternedBytes;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines that begin with `prefix`.
std::vector<std::string> startingWith(const std::vector<std::string>& lines,
                                      const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

std::optional<std::string> contentOf(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
  return test::readFile(path);
}

std::string describe(const std::optional<std::string>& content, const Target& target) {
  if (!content) return "missing";
  std::string text = std::to_string(content->size()) + " bytes";
  if (content->empty()) return text + " (empty)";
  if (target.published.starts_with(*content)) return text + " (the new content cut short)";
  if (target.before && target.before->starts_with(*content)) {
    return text + " (the old content cut short)";
  }
  return text + " (foreign or mixed bytes)";
}

std::vector<std::string> tempFilesUnder(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".tmp")) {
      found.push_back(entry.path().lexically_relative(dir).string());
    }
  }
  return found;
}

// The records a run must leave, in order: each entry's own, then the
// end-of-run flush failures, then the summary.
struct EntryOutcome {
  const Target* target = nullptr;
  std::optional<std::string> failure;      // the message of its "- PATH: " line
  std::optional<std::string> lateFailure;  // a second failure line, after the run's flush
};

std::vector<std::string> expectedRecords(const std::vector<EntryOutcome>& outcomes) {
  std::vector<std::string> records;
  bool failed = false;
  for (const EntryOutcome& outcome : outcomes) {
    if (outcome.failure) {
      records.push_back("ERROR " + outcome.target->path + ": " + *outcome.failure);
      failed = true;
    } else {
      std::string word = outcome.target->word;
      std::transform(word.begin(), word.end(), word.begin(), ::toupper);
      records.push_back(word + " " + outcome.target->path);
    }
  }
  for (const EntryOutcome& outcome : outcomes) {
    if (outcome.lateFailure) {
      records.push_back("ERROR " + outcome.target->path + ": " + *outcome.lateFailure);
      failed = true;
    }
  }
  records.push_back(failed ? "ERROR sync finished with failures" : "SYNC completed successfully");
  return records;
}

// `actual` is `expected`, or `expected` with one record missing when allowed.
bool recordsMatch(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                  bool oneMayBeMissing) {
  if (actual == expected) return true;
  if (!oneMayBeMissing || actual.size() + 1 != expected.size()) return false;
  for (std::size_t skip = 0; skip < expected.size(); ++skip) {
    std::vector<std::string> shorter = expected;
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(skip));
    if (shorter == actual) return true;
  }
  return false;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  auto lower = [](std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), ::tolower);
    return value;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

}  // namespace

FaultSite::FaultSite() {
  targets_ = {
      {"sub/dir/new", std::nullopt, patternedBytes(50 * kKiB + 3, 1), "downloaded"},
      {"small", patternedBytes(20 * kKiB + 11, 2), patternedBytes(70 * kKiB + 5, 3), "updated"},
      {"large", patternedBytes(8 * kMiB + 100, 4), patternedBytes(8 * kMiB + 4097, 5), "updated"},
  };
  for (const Target& target : targets_) {
    site_.publish("/" + fs::path(target.path).filename().string(), target.published);
  }
  // The fifth request closes its connection: the large body comes over a second one.
  const std::string large = "/" + fs::path(targets_.back().path).filename().string();
  site_.route(large + ".sha256",
              test::okThenClose(test::digestOf(targets_.back().published) + "\n"));

  std::vector<test::ConfigEntry> entries;
  for (const Target& target : targets_) {
    entries.push_back({target.path, site_.url("/" + fs::path(target.path).filename().string())});
  }
  test::writeConfig(originals_.path(), entries, 30);
  config_ = test::readFile(originals_ / "sync.yaml");
  test::installProgram(originals_.path());
  for (const Target& target : targets_) {
    if (target.before) test::writeFile(originals_ / ("old-" + target.path), *target.before);
  }
}

std::vector<std::string> FaultSite::entryPaths() const {
  std::vector<std::string> paths;
  for (const Target& target : targets_) paths.push_back(target.path);
  return paths;
}

std::string FaultSite::expectedOut() const {
  std::string out;
  for (const Target& target : targets_) out += target.word + " " + target.path + "\n";
  return out;
}

fs::path FaultSite::layOut(const fs::path& dir) const {
  auto place = [](const fs::path& from, const fs::path& to) {
    std::error_code linkFailed;
    fs::create_hard_link(from, to, linkFailed);
    if (linkFailed) fs::copy_file(from, to);
  };
  fs::path program = dir / "talvoro";
  place(originals_ / "talvoro", program);
  test::writeFile(dir / "sync.yaml", config_);
  for (const Target& target : targets_) {
    if (target.before) place(originals_ / ("old-" + target.path), dir / target.path);
  }
  return program;
}

std::vector<std::string> violationsOf(const FaultSite& site, const Fault& fault,
                                      const test::ProgramResult& result, const fs::path& dir) {
  std::vector<std::string> found;
  if (result.signal != 0) found.push_back("ended by signal " + std::to_string(result.signal));
  if (result.exitCode != 0 && result.exitCode != 1 && result.signal == 0) {
    found.push_back("exit status " + std::to_string(result.exitCode));
  }
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    if (result.err.find(report) != std::string::npos) found.push_back("a sanitizer report");
  }
  const std::vector<std::string> out = linesOf(result.out);
  const std::vector<std::string> err = linesOf(result.err);
  std::vector<std::string> records;
  if (fs::exists(dir / "sync.log")) {
    records = linesOf(test::recordsOf(dir / "sync.log"));
  } else {
    found.push_back("sync.log is gone");
  }

  std::vector<std::string> temps = tempFilesUnder(dir);
  if (temps.size() > (fault.removalFailed ? 1u : 0u)) {
    found.push_back("temporary files left:" + joined(temps));
  }

  // A start-up failure: nothing of any entry happened.
  std::vector<std::string> startupErrors = startingWith(err, "error: ");
  if (!startupErrors.empty() && startupErrors.back() != "error: one or more files failed") {
    if (fault.phase != "startup") found.push_back("a start-up failure in phase " + fault.phase);
    if (!out.empty()) found.push_back("outcome lines after a start-up failure");
    for (const Target& target : site.targets()) {
      if (contentOf(dir / target.path) != target.before) {
        found.push_back(target.path + " changed in a run that failed at start-up");
      }
    }
    // Before the log is open nothing can be recorded.
    const std::string& error = startupErrors.back();
    std::vector<std::string> expected = {"ERROR startup: " + error.substr(7)};
    if (error.starts_with("error: open log file: ")) expected.clear();
    if (!recordsMatch(records, expected, fault.logWriteFailed)) {
      found.push_back("records after a start-up failure:" + joined(records));
    }
    return found;
  }

  std::vector<EntryOutcome> outcomes;
  bool anyFailed = false;
  for (const Target& target : site.targets()) {
    EntryOutcome outcome;
    outcome.target = &target;
    std::vector<std::string> failures = startingWith(err, "- " + target.path + ": ");
    for (std::string& line : failures) line = line.substr(target.path.size() + 4);
    const bool succeeded = contains(out, target.word + " " + target.path);
    const bool lineMayBeLost = fault.stdoutWriteFailed && fault.phase == target.path;
    const bool isOwnPhase = fault.phase == target.path;
    const bool isNew = !target.before;
    // A new target is flushed at the end: its flush failing fails it there,
    // after its outcome line.
    const bool lateFailureAllowed = isNew && fault.phase == "end";
    if (failures.size() == 1 && succeeded && lateFailureAllowed) {
      outcome.lateFailure = failures[0];
    } else if (failures.size() == 1 && !succeeded) {
      outcome.failure = failures[0];
    } else if (failures.size() > 1 || (failures.size() == 1 && succeeded)) {
      found.push_back(target.path + " has an outcome line and failure lines:" + joined(failures));
    } else if (!succeeded && !lineMayBeLost) {
      found.push_back(target.path + " has neither an outcome line nor a failure line");
    }
    const bool failed = outcome.failure || outcome.lateFailure;
    anyFailed = anyFailed || failed;

    std::optional<std::string> content = contentOf(dir / target.path);
    const bool isOld = content == target.before;
    const bool isNewContent = content == target.published;
    if (!isOld && !isNewContent) {
      found.push_back(target.path + " holds " + describe(content, target) +
                      ", neither its old content nor the published one");
    }
    if (!failed && !isNewContent) {
      found.push_back(target.path + " reported no failure but does not hold the published content");
    }
    if (failed && !isOwnPhase && !lateFailureAllowed) {
      found.push_back(target.path + " failed, though the fault was in phase " + fault.phase + ": " +
                      (outcome.failure ? *outcome.failure : *outcome.lateFailure));
    }
    std::string message = outcome.failure ? *outcome.failure : outcome.lateFailure.value_or("");
    if (failed && isNewContent && message.find("flush") == std::string::npos) {
      found.push_back(target.path + " holds the new content and failed, but the message names " +
                      "no flush: " + message);
    }
    if (failed && !fault.systemMessage.empty() &&
        !containsIgnoringCase(message, fault.systemMessage)) {
      found.push_back(target.path + " failed with a message that does not name \"" +
                      fault.systemMessage + "\": " + message);
    }
    if (fault.mustFail && !failed && (isOwnPhase || (isNew && fault.phase == "end"))) {
      found.push_back(target.path + " reported success though a flush, rename, truncation " +
                      "or write of it failed");
    }
    outcomes.push_back(outcome);
  }

  if (anyFailed) {
    if (result.exitCode != 1)
      found.push_back("failures, but exit status " + std::to_string(result.exitCode));
    if (err.empty() || err.back() != "error: one or more files failed") {
      found.push_back("failures, but standard error does not end in the failure summary");
    }
  } else if (result.exitCode != 0) {
    found.push_back("no failure line, but exit status " + std::to_string(result.exitCode));
  }
  for (const std::string& line : err) {
    bool known = line == "error: one or more files failed" || line.starts_with("- ");
    if (!known) found.push_back("unexpected line on standard error: " + line);
  }
  std::vector<std::string> expected = expectedRecords(outcomes);
  if (!recordsMatch(records, expected, fault.logWriteFailed)) {
    found.push_back("sync.log holds" + joined(records) + "\n  instead of" + joined(expected));
  }
  return found;
}

test::RunOptions faultRunOptions() {
  test::RunOptions options;
  options.limit = std::chrono::seconds(60);
  options.extraEnvironment = test::tracedEnvironment();
  return options;
}

const std::string& straceProblem() {
  static const std::string problem = [] {
    test::RunOptions options;
    options.wrapper = {kStrace, "-f", "-o", "/dev/null", "-e", "trace=openat"};
    options.limit = std::chrono::seconds(20);
    test::ProgramResult result = test::runProgram("/bin/true", options);
    if (result.exitCode == 0 && result.err.empty()) return std::string();
    return "strace -f /bin/true: exit status " + std::to_string(result.exitCode) + ", " +
           result.err;
  }();
  return problem;
}

std::string withRunDir(std::string text, const std::filesystem::path& dir) {
  const std::string replacement = dir.string();
  for (std::size_t at = 0; (at = text.find("DIR", at)) != std::string::npos;) {
    text.replace(at, 3, replacement);
    at += replacement.size();  // the directory's name may hold "DIR" itself
  }
  return text;
}

std::string failureLines(const test::ProgramResult& result) {
  std::string lines;
  for (const std::string& line : linesOf(result.err)) {
    if (line == "error: one or more files failed") continue;
    if (!lines.empty()) lines += " | ";
    lines += line;
  }
  return lines.empty() ? "(no failure)" : lines;
}

}  // namespace talvoro::inject
