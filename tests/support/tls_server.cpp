#include "support/tls_server.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/http_server.h"

namespace talvoro::test {
namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::string& altNames) {
  const std::string d = dir.string() + "/";
  // RSA, not ECDSA: Wine's crypt32 rejects an ECDSA signature whose r or s is
  // shorter than the curve's size (about one signature in 128), so a Windows
  // build under Wine would now and then find a test chain's signature invalid
  // (CertGetCertificateChain's CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0x8).
  const std::string key = "-newkey rsa:2048 -nodes";
  run("openssl req -x509 " + key + " -keyout '" + d + "ca.key' -out '" + d +
      "ca.pem' -days 2 -subj '/CN=talvoro test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
  run("openssl req " + key + " -keyout '" + d + "leaf.key' -out '" + d +
      "leaf.csr' -subj '/CN=talvoro test server'");
  {
    std::ofstream extensions(d + "leaf.ext");
    extensions << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\n"
               << "extendedKeyUsage=serverAuth\n";
  }
  run("openssl x509 -req -in '" + d + "leaf.csr' -CA '" + d + "ca.pem' -CAkey '" + d +
      "ca.key' -CAcreateserial -days 2 -out '" + d + "leaf.pem' -extfile '" + d + "leaf.ext'");
  return TestCertificates{d + "ca.pem", d + "leaf.pem", d + "leaf.key"};
}

HttpsServer::HttpsServer(const TestCertificates& certificates)
    : server_(certificates.certFile.c_str(), certificates.keyFile.c_str()) {
  if (!server_.is_valid()) throw std::runtime_error("cannot load the test certificate");
}

HttpsServer::~HttpsServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsServer::start() { port_ = startOnLoopback(server_, thread_); }

std::string HttpsServer::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

}  // namespace talvoro::test
