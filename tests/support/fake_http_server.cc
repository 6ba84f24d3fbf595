/*
 * Binds a listening socket on the loopback address with a port chosen by the kernel, then starts
 * an acceptor thread. That thread hands each accepted connection to a thread of its own. Each
 * connection thread reads request heads, parses them, records them under mutex_ and wakes waiters
 * on changed_. It then picks an answer from the handler or the scripts and writes it as the
 * Response fields describe. Every blocking step goes through waitFor, which also polls the stop
 * eventfd. Nothing reads that eventfd, so once the destructor writes to it, it stays readable and
 * every pending and later wait fails, ending all threads.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>

#include "base/errno_text.h"
#include "base/error.h"

namespace drv::test {

namespace {

// The four-iterator std::equal returns false when the lengths differ; bytes are compared after
// std::tolower.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Strips spaces, tabs, CR and LF from both ends; a text made only of these gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A '%' followed by two hex digits becomes one byte, so "a%41" gives "aA". A '%' without two hex
// digits after it, as in "%4g", is copied unchanged, and '+' is not turned into a space.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits at each '&' and at the first '=' of each item. For example, "a=1&b&c=x=y" gives
// ("a","1"), ("b", none), ("c","x=y"). A trailing '&' adds an empty item with no value.
FakeHttpServer::QueryItems parseQuery(std::string_view query) {
  FakeHttpServer::QueryItems items;
  if (query.empty())
    return items;
  while (true) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos)
      items.emplace_back(percentDecoded(item), std::nullopt);
    else
      items.emplace_back(percentDecoded(item.substr(0, equals)),
                         percentDecoded(item.substr(equals + 1)));
    if (end == std::string_view::npos)
      return items;
    query.remove_prefix(end + 1);
  }
}

// Parses a request head (without its final blank line); none when it is malformed.
std::optional<FakeHttpServer::Request> parseHead(std::string_view head) {
  // The method runs up to the first space and the target lies between the first and the last
  // space. The version after the last space is not checked, and a line with only one space is
  // rejected.
  FakeHttpServer::Request request;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
    return std::nullopt;
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos)
    request.queryItems = parseQuery(std::string_view(request.target).substr(question + 1));

  // A head with no CRLF is a bare request line, so it has no headers.
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  // A header line without ':' rejects the whole head. Names are kept as sent, and only values are
  // trimmed.
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return std::nullopt;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trimmed(line.substr(colon + 1))));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
  }
  return request;
}

// Compresses the whole body in one deflate call with Z_FINISH. deflateEnd runs before any throw,
// so the stream is released either way.
std::string compressed(std::string_view body, FakeHttpServer::Encoding encoding) {
  z_stream stream{};
  // Window bits: 15 plus 16 writes the gzip wrapper, 15 alone the zlib wrapper of deflate.
  const int windowBits = encoding == FakeHttpServer::Encoding::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw Error("FakeHttpServer: zlib could not start");
  // deflateBound is an upper bound on the output size, so one Z_FINISH call has room to end the
  // stream.
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw Error("FakeHttpServer: zlib could not compress the body");
  return out;
}

// Statuses not listed here get the phrase "Scripted".
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    default:
      return "Scripted";
  }
}

bool hasHeader(const FakeHttpServer::Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

}  // namespace

std::optional<std::string> FakeHttpServer::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name))
      return value;
  }
  return std::nullopt;
}

// Matching is exact and case-sensitive. The first item with the name decides, so for "k&k=1" the
// result is none.
std::optional<std::string> FakeHttpServer::Request::queryValue(std::string_view name) const {
  for (const auto& [key, value] : queryItems) {
    if (key == name)
      return value;
  }
  return std::nullopt;
}

// A redirect has an empty body; writeResponse adds "Content-Length: 0".
FakeHttpServer::Response FakeHttpServer::Response::redirect(int status, std::string location) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

FakeHttpServer::FakeHttpServer()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)),
      stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!listener_.isOpen() || !stopEvent_.isOpen())
    throw Error("FakeHttpServer: cannot create sockets: " + errnoText(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), SOMAXCONN) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw Error("FakeHttpServer: cannot listen on 127.0.0.1: " + errnoText(errno));
  port_ = ntohs(address.sin_port);
  // Started last, once port_ and both descriptors are set.
  acceptor_ = std::jthread([this](std::stop_token stop) { acceptConnections(std::move(stop)); });
}

FakeHttpServer::~FakeHttpServer() {
  const std::uint64_t one = 1;
  // Written before anything is joined, so threads blocked in poll wake up. request_stop alone
  // would reach only the acceptor's loop check.
  static_cast<void>(::write(stopEvent_.get(), &one, sizeof one));
  acceptor_.request_stop();
  acceptor_.join();
  // No connection starts once the acceptor has ended, so the list is complete.
  std::vector<std::jthread> connections;
  {
    const std::scoped_lock lock(mutex_);
    // The threads are joined after the lock is released, because a connection thread that is
    // ending takes mutex_ to count its close; joining while holding it could deadlock.
    connections.swap(connectionThreads_);
  }
  for (auto& thread : connections)
    thread.join();
}

std::string FakeHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::setHandler(Handler handler) {
  const std::scoped_lock lock(mutex_);
  handler_ = std::move(handler);
}

void FakeHttpServer::respondToQueryItem(std::string name, Response response) {
  const std::scoped_lock lock(mutex_);
  // Assigning into the map replaces any script already stored for the same name.
  queryResponses_[std::move(name)] = std::move(response);
}

void FakeHttpServer::respondToPath(std::string path, Response response) {
  const std::scoped_lock lock(mutex_);
  pathResponses_[std::move(path)] = std::move(response);
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
  const std::scoped_lock lock(mutex_);
  return requests_;
}

std::optional<FakeHttpServer::Request> FakeHttpServer::waitForRequest(
    std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; }))
    return std::nullopt;
  return requests_.at(n - 1);
}

std::size_t FakeHttpServer::acceptedConnections() const {
  const std::scoped_lock lock(mutex_);
  return acceptedConnections_;
}

bool FakeHttpServer::waitForClosedConnections(std::size_t n,
                                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closedConnections_ >= n; });
}

// With fd -1 only the stop event is polled, so the call becomes a pause the destructor can cut
// short: a 500 ms headDelay times out with ready 0 and returns true. A timeout of -1 waits without
// limit.
bool FakeHttpServer::waitFor(int fd, short events, std::chrono::milliseconds timeout) const {
  pollfd fds[2] = {{stopEvent_.get(), POLLIN, 0}, {fd, events, 0}};
  const int count = fd >= 0 ? 2 : 1;
  while (true) {
    const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    // True also when fd reports an error or a hangup; the following recv or send reports it.
    return ready >= 0 && (fds[0].revents & POLLIN) == 0;
  }
}

void FakeHttpServer::acceptConnections(std::stop_token stop) {
  while (!stop.stop_requested() &&
         waitFor(listener_.get(), POLLIN, std::chrono::milliseconds(-1))) {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // A failed accept, for example EAGAIN after a wakeup with nothing queued, is skipped.
    if (!connection.isOpen())
      continue;
    // A head and its body go out in separate writes; without this the body would wait
    // for the client's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The number and the thread are taken under mutex_, so the destructor's swap sees every
    // started thread.
    const std::scoped_lock lock(mutex_);
    const std::size_t number = ++acceptedConnections_;
    connectionThreads_.emplace_back(&FakeHttpServer::serveConnection, this, std::move(connection),
                                    number);
  }
}

void FakeHttpServer::serveConnection(UniqueFd connection, std::size_t number) {
  // Bytes after a head stay in `received`, so pipelined requests on one keep-alive connection are
  // served in turn.
  std::string received;
  while (true) {
    // Read up to the end of the next request head.
    std::size_t headEnd;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
      if (!waitFor(connection.get(), POLLIN, std::chrono::milliseconds(-1)))
        return;
      char buffer[4096];
      const ssize_t count = ::recv(connection.get(), buffer, sizeof buffer, 0);
      // A nonblocking recv can report EAGAIN even after poll signalled readiness; it is retried.
      if (count < 0 && (errno == EAGAIN || errno == EINTR))
        continue;
      // A zero count is the client's orderly close, and other errors are counted too. Only this
      // path raises closedConnections_; closes started by the server are not counted.
      if (count <= 0) {
        {
          const std::scoped_lock lock(mutex_);
          ++closedConnections_;
        }
        changed_.notify_all();
        return;
      }
      received.append(buffer, static_cast<std::size_t>(count));
    }
    std::optional<Request> request = parseHead(std::string_view(received).substr(0, headEnd));
    received.erase(0, headEnd + 4);
    // A malformed head is not recorded. The connection is dropped without counting it as closed.
    if (!request)
      return;
    request->connection = number;
    // The driver sends no request bodies, so none is read here.
    {
      const std::scoped_lock lock(mutex_);
      requests_.push_back(*request);
    }
    changed_.notify_all();

    const Response response = answerFor(*request);
    if (response.closesWithoutAnswer)
      return;
    const auto asksToClose = [](const std::optional<std::string>& connectionHeader) {
      return connectionHeader && equalsIgnoringCase(*connectionHeader, "close");
    };
    // The loop goes on to the next request only if the write succeeded, the script keeps the
    // connection open and the client did not send "Connection: close".
    if (!writeResponse(connection.get(), response) || asksToClose(request->header("Connection")))
      return;
  }
}

// Without a handler, query items are tried in the order the request carries them, by name only,
// with their values ignored. The path is tried next, matched exactly and without the query. For
// example, "/api?x&status=1" gets the "status" script if there is one, else the "/api" script,
// else an empty 404.
FakeHttpServer::Response FakeHttpServer::answerFor(const Request& request) const {
  Handler handler;
  {
    const std::scoped_lock lock(mutex_);
    handler = handler_;
    if (!handler) {
      for (const auto& item : request.queryItems) {
        if (const auto found = queryResponses_.find(item.first); found != queryResponses_.end())
          return found->second;
      }
      if (const auto found = pathResponses_.find(request.path); found != pathResponses_.end())
        return found->second;
      Response notFound;
      notFound.status = 404;
      return notFound;
    }
  }
  // Outside the lock, so a handler may call back into the server.
  return handler(request);
}

// False when the connection is to be closed: the script says so, the client went away or
// the server stops.
bool FakeHttpServer::writeResponse(int fd, const Response& response) const {
  if (response.headDelay.count() > 0 && !waitFor(-1, 0, response.headDelay))
    return false;
  if (response.raw) {
    if (!writeAll(fd, *response.raw))
      return false;
    return response.endlessTail.empty() || writeEndlessly(fd, response.endlessTail);
  }
  // Compressed before the head is built, so the Content-Length below counts the encoded bytes.
  const std::string body = response.encoding == Encoding::Identity
                               ? response.body
                               : compressed(response.body, response.encoding);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reasonPhrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers)
    head += name + ": " + value + "\r\n";
  if (response.encoding != Encoding::Identity)
    head += response.encoding == Encoding::Gzip ? "Content-Encoding: gzip\r\n"
                                                : "Content-Encoding: deflate\r\n";
  // Headers a script supplies are matched in any case. A contentLength can state a false length:
  // with a 10-byte body and contentLength 20, "Content-Length: 20" goes out with 10 bytes behind
  // it.
  if (!response.isDelimitedByClose && !hasHeader(response.headers, "Content-Length") &&
      !hasHeader(response.headers, "Transfer-Encoding"))
    head +=
        "Content-Length: " + std::to_string(response.contentLength.value_or(body.size())) + "\r\n";
  head += "\r\n";
  if (!writeAll(fd, head))
    return false;

  // With a 10-byte body, closeAfterBodyBytes 4 sends 4 bytes and 20 sends all 10.
  const std::size_t bodyBytes =
      std::min(body.size(), response.closeAfterBodyBytes.value_or(body.size()));
  // The step is never 0. With a 10-byte body and chunkSize 4, the pieces are 4, 4 and 2, with
  // chunkPause before the second and the third.
  const std::size_t chunkSize =
      response.chunkSize > 0 ? response.chunkSize : std::max<std::size_t>(bodyBytes, 1);
  for (std::size_t offset = 0; offset < bodyBytes; offset += chunkSize) {
    if (offset > 0 && response.chunkPause.count() > 0 && !waitFor(-1, 0, response.chunkPause))
      return false;
    if (!writeAll(fd,
                  std::string_view(body).substr(offset, std::min(chunkSize, bodyBytes - offset))))
      return false;
  }
  if (!response.endlessTail.empty())
    return writeEndlessly(fd, response.endlessTail);
  if (response.resetsConnection) {
    // With a zero linger time, closing the socket sends a reset and drops unsent data.
    const linger resetOnClose{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    // Returning false makes serveConnection return right away, so the connection ends with the
    // linger setting above.
    return false;
  }
  const auto closing =
      std::find_if(response.headers.begin(), response.headers.end(), [](const auto& header) {
        return equalsIgnoringCase(header.first, "Connection") &&
               equalsIgnoringCase(header.second, "close");
      });
  // Any closeAfterBodyBytes closes the connection, even one larger than the body. So do close
  // delimiting and a scripted "Connection: close" header.
  return !response.closeAfterBodyBytes && !response.isDelimitedByClose &&
         closing == response.headers.end();
}

// The text must not be empty, or building the block never ends; writeResponse checks this before
// calling. For example, "ab" is repeated 32768 times.
bool FakeHttpServer::writeEndlessly(int fd, const std::string& text) const {
  // In blocks of at least 64 KiB, so a text of a few bytes costs few writes.
  std::string block;
  while (block.size() < 65'536)
    block += text;
  // Ends only when a write fails, because the client left or the server is stopping.
  while (writeAll(fd, block)) {
  }
  return false;
}

bool FakeHttpServer::writeAll(int fd, std::string_view data) const {
  while (!data.empty()) {
    // With MSG_NOSIGNAL, a peer that has gone away shows up as an error rather than as SIGPIPE.
    const ssize_t count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR)
      continue;
    // A full send buffer waits for POLLOUT, and that wait also ends when the server stops.
    if (count < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLOUT, std::chrono::milliseconds(-1)))
        return false;
      continue;
    }
    // A send that writes nothing is treated as a failure, so the loop cannot spin.
    if (count <= 0)
      return false;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace drv::test
