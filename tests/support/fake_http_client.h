#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace drv::test {

// An HttpClient that plays scripted replies in order and records every request it gets.
// A reply whose status the request's wantsBody refuses is returned without its body, as
// a real client would not read it. With no reply left, get() throws HttpError.
class FakeHttpClient : public HttpClient {
 public:
  struct Exchange {
    HttpRequest request;
    bool bodyRead = false;
  };

  // Queues a response.
  void reply(int status, std::string body);
  // Queues a failure thrown instead of a response.
  void fail(std::exception_ptr failure);

  HttpResponse get(const HttpRequest& request, std::stop_token cancel,
                   const Logger& logger) override;

  std::vector<Exchange> exchanges() const;

 private:
  struct Reply {
    HttpResponse response;
    std::exception_ptr failure;
  };

  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Exchange> exchanges_;
};

}  // namespace drv::test
