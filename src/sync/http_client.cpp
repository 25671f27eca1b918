// Placeholder until this part is built.
#include "sync/http_client.h"

namespace talvoro {
struct HttpClient::State {};
HttpClient::HttpClient(std::chrono::nanoseconds) : state_(std::make_unique<State>()) {}
HttpClient::~HttpClient() = default;
std::expected<ResponseHead, SendFailure> HttpClient::get(const Url&, std::string_view, ResponseHandler&) {
  return std::unexpected(SendFailure{SendFailure::Stage::send, Error("not built")});
}
}  // namespace talvoro
