#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "logging/dump.h"

namespace drv {

class Logger;

struct HttpRequest {
  std::string url;                                           // absolute
  std::vector<std::pair<std::string, std::string>> headers;  // added to the client's own
  // Bounds the time from the start of the send until the final response's head has
  // arrived (connecting and redirects included); reading the body is not bounded by it.
  std::chrono::milliseconds headTimeout{10'000};
  std::size_t maxBodyBytes = 1'048'576;
  // Asked with the final status code once the head has arrived; false ends the exchange
  // there, without reading the body. Unset: the body is always read.
  std::function<bool(int status)> wantsBody;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // inflated when the server compressed it
};

// A failure of the HTTP layer: transport, deadline, body limit, decompression, redirects.
// Dumped as HttpError(description: "...").
class HttpError : public Error, public DumpableError {
 public:
  using Error::Error;
  DumpNode dumpNode() const override;
};

// A body longer than the request allows, announced or received. Dumped with its limit.
class TooManyBytesError : public HttpError {
 public:
  explicit TooManyBytesError(std::size_t limit);
  std::size_t limit() const { return limit_; }
  DumpNode dumpNode() const override;

 private:
  std::size_t limit_;
};

// Performs HTTP GET requests. One instance serves the whole process and may be called
// from several threads at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Throws HttpError on failure, CancellationError when `cancel` is requested while the
  // request is in flight. Logs its own debug and trace records through `logger`.
  virtual HttpResponse get(const HttpRequest& request, std::stop_token cancel,
                           const Logger& logger) = 0;
};

}  // namespace drv
