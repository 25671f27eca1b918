// TLS for tests: a CA and a server certificate made at test time with the
// openssl command, and a real HTTPS server (cpp-httplib) on 127.0.0.1 serving
// that certificate from a background thread for the life of the object.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

namespace talvoro::test {

struct TestCertificates {
  std::string caFile;    // the CA certificate, PEM: what a client must trust
  std::string certFile;  // server certificate signed by the CA, for `altNames` only
  std::string keyFile;
};

// Writes the files into `dir`; throws when the openssl command fails.
// `altNames` is the certificate's subjectAltName in openssl's form
// ("DNS:localhost", "IP:127.0.0.1", or several joined by commas); its
// subject's common name names no host.
TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::string& altNames = "DNS:localhost");

class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificates& certificates);
  ~HttpsServer();  // stops the server and joins its thread

  // Register handlers before start().
  httplib::SSLServer& server() { return server_; }
  void start();

  int port() const { return port_; }
  // "https://HOST:PORT" + path
  std::string url(const std::string& path, const std::string& host = "localhost") const;

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace talvoro::test
