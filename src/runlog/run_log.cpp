#include "runlog/run_log.h"

#include "os/local_time.h"

namespace talvoro {

Result<RunLog> RunLog::open(const std::string& path) {
  auto file = openForAppend(path);
  if (!file) return fail(file.error());
  auto identity = file->identity();
  return RunLog(std::move(*file), identity ? std::optional(*identity) : std::nullopt);
}

bool RunLog::isSameFile(const std::string& path) const {
  if (!identity_) return false;
  auto other = identityOf(path);
  return other && *other == *identity_;
}

void RunLog::write(std::string_view message) {
  std::string record = formatTimestamp(localTimeNow());
  record.reserve(record.size() + 1 + message.size() + 1);
  record.append(" ").append(message).append("\n");
  // One write at the end of the file (append mode). A failed write loses the
  // record and nothing else: the run goes on, its outcome unaffected.
  (void)file_.write(record);
}

std::string formatTimestamp(const std::tm& t) {
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

void writeLog(RunLog* logFile, std::string_view message) {
  if (logFile != nullptr) logFile->write(message);
}

}  // namespace talvoro
