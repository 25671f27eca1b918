#include "inject/call_names.h"

#include <map>
#include <utility>

#include "support/text_shape.h"

namespace talvoro::inject {
namespace {

class Namer {
 public:
  Namer(const std::filesystem::path& runDir, const std::vector<std::string>& entryPaths)
      : runDir_(runDir.lexically_normal().string()), entryPaths_(entryPaths) {
    fds_[0] = "stdin";
    fds_[1] = "stdout";
    fds_[2] = "stderr";
  }

  NamedCall name(const TracedCall& call) {
    NamedCall named;
    named.call = call;
    named.straceOrdinal = ++straceCounts_[{call.pid, call.name}];
    // The first socket is the first entry's first step.
    if (call.name == "socket" && entry_ < 0) entry_ = 0;
    named.role = roleOf(call);
    named.afterLogOpen = logOpen_;
    if (logOpen_) named.ordinal = ++roleCounts_[named.classAndRole()];
    named.phase = phase();
    follow(call, named.role);
    return named;
  }

 private:
  // What a path names: relative to the run's directory, temporary numbers as N.
  std::string objectOf(std::string path, const std::string& base = "") const {
    if (!path.empty() && path.front() != '/' && !base.empty()) path = base + "/" + path;
    path = std::filesystem::path(path).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == runDir_) return ".";
    if (!path.starts_with(runDir_ + "/")) return "outside:" + path;
    return test::withTempNumberAsN(path.substr(runDir_.size() + 1));
  }

  std::string fdRole(const TracedCall& call, std::size_t index = 0) const {
    if (call.args.size() <= index) return "?";
    const TracedArgument& arg = call.args[index];
    if (!arg.fd) return "fd " + arg.text;
    auto known = fds_.find(*arg.fd);
    if (known != fds_.end()) return known->second;
    if (arg.fdPath.empty()) return "fd " + arg.text;
    // A socket or pipe the run did not open itself: its kind, without the inode.
    if (arg.fdPath.front() != '/') return arg.fdPath.substr(0, arg.fdPath.find(':'));
    return objectOf(arg.fdPath);
  }

  std::string pathArg(const TracedCall& call, std::size_t index, std::size_t baseIndex) const {
    if (call.args.size() <= index || !call.args[index].str) return "?";
    std::string base = call.args.size() > baseIndex ? call.args[baseIndex].fdPath : "";
    return objectOf(*call.args[index].str, base);
  }

  static std::string requestPath(const std::string& data) {
    std::size_t space = data.find(' ');
    std::size_t end = data.find(' ', space + 1);
    if (space == std::string::npos) return data.substr(0, data.find('\r'));
    return data.substr(space + 1, end - space - 1);
  }

  std::string roleOf(const TracedCall& call) {
    const std::string& name = call.name;
    if (name == "openat") return pathArg(call, 1, 0);
    if (name == "mkdir" || name == "unlink" || name == "rename") return pathArg(call, 0, 99);
    if (name == "newfstatat") {
      if (call.args.size() > 1 && call.args[1].str && call.args[1].str->empty()) {
        return fdRole(call);
      }
      return pathArg(call, 1, 0);
    }
    if (name == "socket") return "connection " + std::to_string(sockets_ + 1);
    if (name == "io_uring_setup") return "io_uring";
    if (name == "io_uring_enter") {
      bool submits = call.args.size() > 1 && call.args[1].text != "0";
      return submits ? "io_uring submit" : "io_uring wait";
    }
    if (name == "sendto" && call.args.size() > 1 && call.args[1].str) {
      return "request " + requestPath(*call.args[1].str);
    }
    if (name == "recvfrom" || name == "recvmsg" || name == "recv") {
      std::string connection = fdRole(call);
      bool peeks = call.args.size() > 3 && call.args[3].text.find("MSG_PEEK") != std::string::npos;
      if (peeks) return "peek " + connection;
      auto request = requests_.find(connection);
      return request != requests_.end() ? "reply to " + request->second : connection;
    }
    return fdRole(call);
  }

  // Keeps the descriptor table, the requests and the phase up to date.
  void follow(const TracedCall& call, const std::string& role) {
    const std::string& name = call.name;
    const bool succeeded = call.result >= 0 && call.error.empty();
    if ((name == "openat" || name == "socket" || name == "io_uring_setup") && succeeded) {
      fds_[static_cast<int>(call.result)] = role;
      if (name == "socket") ++sockets_;
      if (name == "openat" && role == "sync.log") logOpen_ = true;
    }
    if (name == "close" && !call.args.empty() && call.args[0].fd) fds_.erase(*call.args[0].fd);
    if (name == "sendto" && role.starts_with("request ")) requests_[fdRole(call)] = role.substr(8);
    if (name == "write" && entry_ >= 0 && (role == "stdout" || role == "stderr") &&
        entry_ < static_cast<int>(entryPaths_.size())) {
      ++entry_;
    }
  }

  std::string phase() const {
    if (entry_ < 0) return "startup";
    if (entry_ >= static_cast<int>(entryPaths_.size())) return "end";
    return entryPaths_[static_cast<std::size_t>(entry_)];
  }

  std::string runDir_;
  std::vector<std::string> entryPaths_;
  std::map<int, std::string> fds_;
  std::map<std::string, std::string> requests_;  // connection: the path of its last request
  std::map<std::pair<int, std::string>, int> straceCounts_;
  std::map<std::string, int> roleCounts_;
  int sockets_ = 0;
  int entry_ = -1;  // -1 before the first socket
  bool logOpen_ = false;
};

}  // namespace

std::string NamedCall::classAndRole() const { return call.name + " " + role; }

std::string NamedCall::name() const { return classAndRole() + " #" + std::to_string(ordinal); }

std::vector<NamedCall> nameCalls(const std::vector<TracedCall>& calls,
                                 const std::filesystem::path& runDir,
                                 const std::vector<std::string>& entryPaths) {
  Namer namer(runDir, entryPaths);
  std::vector<NamedCall> named;
  named.reserve(calls.size());
  for (const TracedCall& call : calls) named.push_back(namer.name(call));
  return named;
}

}  // namespace talvoro::inject
