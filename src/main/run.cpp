#include "main/run.h"

#include <fmt/format.h>
#include <limits>

#include "base/path_rules.h"
#include "base/text.h"
#include "config/config.h"
#include "http/http_client.h"
#include "main/progress_line.h"
#include "os/console.h"
#include "os/host_path_rules.h"
#include "os/process.h"
#include "runlog/run_log.h"
#include "sync/disk_flushes.h"
#include "sync/durability_policy.h"
#include "sync/runner.h"

namespace talvoro {

Result<std::string> executableDir() {
  auto executable = resolvedExecutablePath();
  if (!executable) return fail(executable.error());
  return hostPathRules().dir(*executable);
}

std::chrono::nanoseconds effectiveTimeout(std::int64_t timeoutSeconds) {
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (timeoutSeconds > kMax / kNanosPerSecond) return std::chrono::nanoseconds(kMax);
  if (timeoutSeconds <= 0) return kDefaultTimeout;
  return std::chrono::nanoseconds(timeoutSeconds * kNanosPerSecond);
}

std::string effectiveUserAgent(std::string_view configured) {
  std::string_view trimmed = trimSpace(configured);
  return trimmed.empty() ? std::string(kDefaultUserAgent) : std::string(trimmed);
}

namespace {

// Steps after the log is open: load, sync every entry, write the summary.
Status runWithLog(const std::string& execDir, RunLog& log) {
  auto config = loadConfig(hostPathRules().join(execDir, "sync.yaml"));
  if (!config) {
    writeLog(&log, "ERROR startup: {}", config.error().message());
    return config.error();
  }

  HttpClient client(effectiveTimeout(config->TimeoutSeconds));
  std::string userAgent = effectiveUserAgent(config->UserAgent);
  DurabilityPolicy durability(systemDiskFlushes());
  Progress& progress = progressForThisRun();
  const Runner runner{execDir, &client, std::move(*config), &log, &durability, &progress};

  bool failed = false;
  const std::size_t count = runner.config.Files.size();
  for (std::size_t index = 0; index < count; ++index) {
    const FileConfig& file = runner.config.Files[index];
    progress.entry(index + 1, count, file.Path);
    durability.beginEntry(file.Path);
    if (Status error = runner.syncFile(file, userAgent)) {
      runner.logf("ERROR {}: {}", file.Path, error->message());
      printErr(fmt::format("- {}: {}\n", file.Path, error->message()));
      failed = true;
    }
  }

  // Every file in place reaches the disk before the run reports its outcome.
  // A new file whose flush failed is a failed entry after all, reported a
  // second time, here.
  progress.phase(SyncPhase::flush);
  std::vector<FlushFailure> unflushed = durability.atEndOfRun();
  progress.finish();
  for (const FlushFailure& failure : unflushed) {
    runner.logf("ERROR {}: {}", failure.entry, failure.error.message());
    printErr(fmt::format("- {}: {}\n", failure.entry, failure.error.message()));
    failed = true;
  }
  if (failed) {
    runner.logf("ERROR sync finished with failures");
    return Error("one or more files failed");
  }
  runner.logf("SYNC completed successfully");
  return std::nullopt;
}

}  // namespace

Status run() {
  auto execDir = executableDir();
  if (!execDir) return Error::wrap("resolve executable directory", execDir.error());
  if (Status error = changeWorkingDirectory(*execDir)) {
    return Error::wrap("change working directory", *error);
  }
  auto log = RunLog::open(hostPathRules().join(*execDir, "sync.log"));
  if (!log) return Error::wrap("open log file", log.error());
  // The log is closed when `log` goes out of scope, after the last record.
  return runWithLog(*execDir, *log);
}

}  // namespace talvoro
