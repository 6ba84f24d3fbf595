#include "tarvik/async_tarvik_client.h"

#include <chrono>
#include <cstddef>
#include <utility>

#include "base/error.h"
#include "tarvik/base64.h"

namespace drv {
namespace {

constexpr std::chrono::seconds kHeadTimeout{10};
constexpr std::size_t kMaxBodyBytes = 1'048'576;

bool isAcceptedStatus(int status) { return status >= 200 && status <= 399; }

}  // namespace

AsyncTarvikClient::AsyncTarvikClient(Url baseUrl, std::string_view user, std::string_view password,
                                     HttpClient& client, Logger logger)
    : baseUrl_(std::move(baseUrl)), client_(client), logger_(std::move(logger)) {
  // Everything but the URL is the same for every call, so it is built once here.
  // The user name goes in unescaped: a colon inside it passes unchanged.
  fixedRequest_.headers = {
      {"Authorization", "Basic " + base64Encoded(std::string(user) + ":" + std::string(password))}};
  fixedRequest_.headTimeout = kHeadTimeout;
  fixedRequest_.maxBodyBytes = kMaxBodyBytes;
  // A refused status fails the call anyway, so its body is not worth reading.
  fixedRequest_.wantsBody = isAcceptedStatus;
}

std::string AsyncTarvikClient::fetch(std::string_view procedureName, std::string requestText,
                                     std::stop_token cancel) {
  HttpRequest request = fixedRequest_;
  request.url = baseUrl_.appendingQueryItem(procedureName, requestText).text();
  HttpResponse response = client_.get(request, std::move(cancel), logger_);
  if (!isAcceptedStatus(response.status))
    throw Error("Invalid status code " + std::to_string(response.status));
  return std::move(response.body);
}

}  // namespace drv
