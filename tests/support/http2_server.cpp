#include "support/http2_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/loopback.h"

namespace talvoro::test {

Http2Server::Http2Server(const std::string& program, std::vector<std::string> arguments) {
  port_ = freePort();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& argument : arguments) {
    if (std::size_t at = argument.find("{port}"); at != std::string::npos) {
      argument.replace(at, 6, std::to_string(port_));
    }
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 100 && !acceptsConnections(port_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Http2Server::~Http2Server() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string Http2Server::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

bool Http2Server::installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace talvoro::test
