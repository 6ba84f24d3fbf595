#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "http/http_client.h"

namespace drv {

// Sets up libcurl for the whole process. Create one in main before any thread starts and
// keep it until every thread that uses curl has ended. Throws Error when curl cannot start.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// The HttpClient on libcurl. One instance serves the process: every call runs on the
// caller's thread with a session of its own, and finished sessions wait in a pool, so
// their idle connections are reused by later calls (and closed once 600 seconds old).
//
// On the wire each request carries Host, "Accept-Encoding: deflate, gzip" and the
// request's own headers, and nothing else. Redirects are followed here rather than by
// curl, so that a cycle fails at once, Authorization is dropped on a hop to another
// origin and one deadline covers every hop. Bodies are inflated here as well, since the
// size limit and the 25-fold inflation limit need both the compressed and inflated sizes.
// A request goes on the wire at most once: curl's own resend after a reused connection
// broke is refused, since the server may already have acted on the request.
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse get(const HttpRequest& request, std::stop_token cancel,
                   const Logger& logger) override;

 private:
  class Session;

  std::unique_ptr<Session> takeSession();
  void returnSession(std::unique_ptr<Session> session);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Session>> idleSessions_;  // guarded by mutex_
};

}  // namespace drv
