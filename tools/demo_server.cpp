// A small static file server on 127.0.0.1 for the demo: serves a directory on
// a free port, writes the port to a file once it listens, and stops on SIGTERM
// or SIGINT, or by itself after a safety limit.
//
//   demo_server ROOT PORT_FILE [SECONDS]
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <httplib.h>

namespace {

volatile sig_atomic_t stopRequested = 0;

void stopOnSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: demo_server ROOT PORT_FILE [SECONDS]\n";
    return 2;
  }
  int limitSeconds = argc > 3 ? std::atoi(argv[3]) : 600;

  httplib::Server server;
  if (!server.set_mount_point("/", argv[1])) {
    std::cerr << "demo_server: cannot serve " << argv[1] << "\n";
    return 1;
  }
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "demo_server: cannot bind a loopback port\n";
    return 1;
  }
  std::ofstream(argv[2]) << port << "\n";

  ::signal(SIGTERM, stopOnSignal);
  ::signal(SIGINT, stopOnSignal);
  // The signal handler only sets a flag; this thread does the stopping.
  std::thread watchdog([&server, limitSeconds] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!stopRequested && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.stop();
  });
  server.listen_after_bind();
  watchdog.join();
  return 0;
}
