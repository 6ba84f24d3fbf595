#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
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

// The client's own limits; tests shorten them.
struct CurlHttpClientOptions {
  // The longest pause without a byte from the server once a request is sent.
  std::chrono::milliseconds readPause = std::chrono::seconds(90);
  // How long a connection may wait unused in the pool before it is closed.
  std::chrono::milliseconds idleLimit = std::chrono::seconds(600);
};

// The HttpClient on libcurl. One instance serves the process: every call runs on the
// caller's thread with a session of its own, and finished sessions wait in a pool, so
// their idle connections are reused by later calls. A reaper thread closes the sessions
// that have waited longer than the idle limit; it sleeps until the oldest one is due.
//
// On the wire each request carries Host, "Accept-Encoding: deflate, gzip" and the
// request's own headers, and nothing else. Redirects are followed here rather than by
// curl, so that a cycle fails at once, Authorization is dropped on a hop to another
// origin and one deadline covers every hop. Bodies are inflated here as well, since the
// size limit and the 25-fold inflation limit need both the compressed and inflated sizes.
// No stage of an answer goes on without end: the deadline covers the name lookup and the
// heads (whose size curl bounds too), and the body is counted as it comes off the wire,
// framing and bytes after a compressed stream included, against the body limit and a small
// allowance. A call given up during a name lookup leaves the lookup, which cannot be
// stopped, to the next call for that host name.
// A request goes on the wire at most once: curl's own resend after a reused connection
// broke is refused, since the server may already have acted on the request.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse get(const HttpRequest& request, std::stop_token cancel,
                   const Logger& logger) override;

 private:
  class Session;

  using Clock = std::chrono::steady_clock;

  // A session for a request to `url`: one waiting for the lookup of its host name when
  // there is one, else the most recently used idle one, else a new one.
  std::unique_ptr<Session> takeSession(const std::string& url);
  // The session waiting for the lookup of `url`'s host name; null when there is none.
  std::unique_ptr<Session> takeLookupSession(const std::string& url);
  void returnSession(std::unique_ptr<Session> session);
  // Keeps a session whose given-up transfer waits for a lookup until a call for that host
  // name takes it up; closing it would leave the lookup behind, and the next call would
  // start another.
  void keepForLookup(std::unique_ptr<Session> session);
  void closeIdleSessions(std::stop_token stop);

  const CurlHttpClientOptions options_;
  std::mutex mutex_;
  // Oldest first: sessions are returned to the back and taken from the back.
  std::vector<std::unique_ptr<Session>> idleSessions_;  // guarded by mutex_
  // Sessions whose given-up transfer waits for a host name's lookup; not reaped, but
  // dropped once their lookup has ended when another is kept.
  std::vector<std::unique_ptr<Session>> lookupSessions_;  // guarded by mutex_
  // When the reaper wakes next; max while the pool is empty.
  Clock::time_point reaperWakeAt_ = Clock::time_point::max();  // guarded by mutex_
  std::condition_variable_any reaperWake_;
  std::jthread reaper_;  // last: stopped before the members it uses go
};

}  // namespace drv
