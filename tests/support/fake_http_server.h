#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace drv::test {

// An HTTP/1.1 server on 127.0.0.1 for tests. It listens on a port of its own from
// construction on, serves each connection on a thread of its own (keep-alive included),
// records every request and answers from scripts. The destructor stops it: every wait,
// pause and connection ends at once.
class FakeHttpServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // One request as the server received it.
  struct Request {
    std::string method;
    std::string target;  // as on the request line
    std::string path;    // the target up to '?'
    // Split at '&' and the first '=', percent-decoded; no value for an item without '='.
    QueryItems queryItems;
    Headers headers;             // in the order received, names as sent
    std::size_t connection = 0;  // which accepted connection carried it, counted from 1

    // The first header named `name`, in any case; none when absent.
    std::optional<std::string> header(std::string_view name) const;
    // The value of the first query item named `name`; none when absent or without value.
    std::optional<std::string> queryValue(std::string_view name) const;
  };

  enum class Encoding { Identity, Gzip, Deflate };

  // A scripted answer. By default: 200 with the body and a Content-Length that tells the
  // truth, all written at once, the connection kept open for the next request.
  struct Response {
    int status = 200;
    Headers headers;   // written as given; a script's own Content-Length replaces ours
    std::string body;  // before encoding
    // Compresses the body and adds the Content-Encoding header.
    Encoding encoding = Encoding::Identity;
    // Announced in place of the body's true length.
    std::optional<std::size_t> contentLength;
    // Sends no Content-Length: the body ends when the server closes the connection.
    bool isDelimitedByClose = false;
    std::chrono::milliseconds headDelay{0};  // before the status line is written
    // When not 0, the body goes out in pieces of this size with `chunkPause` before each
    // piece after the first.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkPause{0};
    // Closes the connection once this many body bytes are out. A "Connection: close"
    // header closes it after the whole response.
    std::optional<std::size_t> closeAfterBodyBytes;
    // Ends the connection with a reset (RST) rather than keeping or closing it: after the
    // head and `closeAfterBodyBytes` body bytes, or the whole body without that.
    bool resetsConnection = false;
    // Closes the connection without writing a byte of the answer.
    bool closesWithoutAnswer = false;
    // Written as it is in place of the head and body that the fields above describe.
    std::optional<std::string> raw;
    // Written again and again after the answer until the connection ends.
    std::string endlessTail;

    static Response redirect(int status, std::string location);
  };
  using Handler = std::function<Response(const Request&)>;

  // Starts serving; throws Error when no port can be bound.
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:" and the port, without a path.
  std::string baseUrl() const;
  std::uint16_t port() const { return port_; }

  // Which answer a request gets: the handler's when one is set; else the script of the
  // first of its query items that has one; else the script of its path; else 404.
  void setHandler(Handler handler);
  void respondToQueryItem(std::string name, Response response);
  void respondToPath(std::string path, Response response);

  // Every request received so far, in order of arrival.
  std::vector<Request> requests() const;
  // The n-th request (counted from 1) once it has arrived; none when `timeout` passes.
  std::optional<Request> waitForRequest(
      std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How many connections have been accepted.
  std::size_t acceptedConnections() const;
  // True once `n` connections have been closed by the client; false when `timeout` passes.
  bool waitForClosedConnections(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void acceptConnections(std::stop_token stop);
  void serveConnection(UniqueFd connection, std::size_t number);
  Response answerFor(const Request& request) const;
  // Waits for `events` on `fd`, or only for `timeout` when fd is -1. False when the
  // server is stopping.
  bool waitFor(int fd, short events, std::chrono::milliseconds timeout) const;
  bool writeAll(int fd, std::string_view data) const;
  // Writes `text` again and again until the connection or the server ends; always false.
  bool writeEndlessly(int fd, const std::string& text) const;
  bool writeResponse(int fd, const Response& response) const;

  UniqueFd listener_;
  UniqueFd stopEvent_;  // an eventfd; readable once the server stops
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;         // a request arrived or a connection closed
  std::vector<Request> requests_;                   // guarded by mutex_
  std::size_t acceptedConnections_ = 0;             // guarded by mutex_
  std::size_t closedConnections_ = 0;               // by the client; guarded by mutex_
  Handler handler_;                                 // guarded by mutex_
  std::map<std::string, Response> queryResponses_;  // guarded by mutex_
  std::map<std::string, Response> pathResponses_;   // guarded by mutex_
  std::vector<std::jthread> connectionThreads_;     // guarded by mutex_

  std::jthread acceptor_;
};

}  // namespace drv::test
