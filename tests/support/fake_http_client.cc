/*
 * Serves get() from a queue of scripted replies or failures, oldest first, all under one mutex.
 * Each request is recorded together with whether its body was handed back, so a test can check
 * what a client read.
 */
#include "support/fake_http_client.h"

#include <utility>

namespace drv::test {

void FakeHttpClient::reply(int status, std::string body) {
  std::scoped_lock lock(mutex_);
  replies_.push_back({HttpResponse{status, std::move(body)}, nullptr});
}

void FakeHttpClient::fail(std::exception_ptr failure) {
  std::scoped_lock lock(mutex_);
  replies_.push_back({{}, std::move(failure)});
}

HttpResponse FakeHttpClient::get(const HttpRequest& request, std::stop_token, const Logger&) {
  std::scoped_lock lock(mutex_);
  // Recorded before the queue is checked, so a request that finds no reply, or gets a scripted
  // failure, still shows up in exchanges().
  exchanges_.push_back({request, false});
  if (replies_.empty())
    throw HttpError("FakeHttpClient: no reply scripted for " + request.url);
  Reply reply = std::move(replies_.front());
  replies_.pop_front();
  if (reply.failure)
    std::rethrow_exception(reply.failure);
  // An empty wantsBody keeps every body. When it refuses the status, the body is cleared and
  // bodyRead stays false.
  if (request.wantsBody && !request.wantsBody(reply.response.status)) {
    reply.response.body.clear();
    return reply.response;
  }
  exchanges_.back().bodyRead = true;
  return reply.response;
}

std::vector<FakeHttpClient::Exchange> FakeHttpClient::exchanges() const {
  std::scoped_lock lock(mutex_);
  return exchanges_;
}

}  // namespace drv::test
