#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "http/url.h"
#include "logging/logger.h"
#include "tarvik/tarvik_client.h"

namespace drv {

// The Tarvik client over HTTP: each call is one GET to the base URL with the request as
// JSON in a query item named after the procedure, basic authorization, 10 seconds for the
// answer's head, a status test (200 to 399 pass) and at most 1,048,576 body bytes. It
// keeps no state between calls, never retries and logs nothing of its own; `logger` is
// handed to the HTTP client for its records.
class AsyncTarvikClient final : public TarvikClient {
 public:
  // `client` must outlive this object. The password is kept only inside the
  // authorization header, which is never logged or put into an error.
  AsyncTarvikClient(Url baseUrl, std::string_view user, std::string_view password,
                    HttpClient& client, Logger logger);

  const Url& baseUrl() const override { return baseUrl_; }

 protected:
  // Throws Error("Invalid status code <n>") for a status outside 200 to 399, whose body is
  // left unread; the HTTP client's failures pass through.
  std::string fetch(std::string_view procedureName, std::string requestText,
                    std::stop_token cancel) override;

 private:
  Url baseUrl_;
  HttpRequest fixedRequest_;  // every call's request but its URL
  HttpClient& client_;
  Logger logger_;
};

}  // namespace drv
