#pragma once

#include <memory>
#include <string>

namespace drv::bench {

// The baseline the driver is measured against: a minimal libcurl loop, one easy handle
// that keeps its connection open between requests, sending the same headers the driver
// sends. Needs a drv::CurlGlobal for its lifetime.
class DirectClient {
 public:
  DirectClient(std::string url, const std::string& authorization);
  ~DirectClient();
  DirectClient(const DirectClient&) = delete;
  DirectClient& operator=(const DirectClient&) = delete;

  // One GET of the URL; throws Error unless it is answered with 200.
  void get();

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string body_;  // the last answer, kept so the buffer is reused
};

}  // namespace drv::bench
