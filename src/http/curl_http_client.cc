#include "http/curl_http_client.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "logging/logger.h"

namespace drv {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr int kMaxRedirects = 20;
constexpr long kConnectTimeoutMs = 90'000;
constexpr std::size_t kMaxInflationRatio = 25;
// What a body may take on the wire beyond the body limit: the framing of a compressed
// stream and of chunks around a body at the limit. Bytes that carry nothing, after the end
// of a compressed stream or inside the framing, count as well, so no answer is read
// without end.
constexpr std::size_t kFramingAllowance = 16 * 1024;
// How often the transfer loop looks at the clock when nothing else wakes it.
constexpr int kPollIntervalMs = 1000;

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

template <class T>
void setOption(CURL* easy, CURLoption option, T value) {
  if (const CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK)
    throw HttpError(std::string("Could not set up the HTTP request: ") + curl_easy_strerror(code));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

const std::string* findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name))
      return &value;
  }
  return nullptr;
}

// Milliseconds from `now` until `at`, rounded up; 0 or less once `at` has passed.
std::int64_t millisecondsUntil(Clock::time_point at, Clock::time_point now) {
  return std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
}

std::string describeDuration(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0)
    return std::to_string(duration.count() / 1000) + " seconds";
  return std::to_string(duration.count()) + " ms";
}

// Blocks every signal in the calling thread while it lives, so that threads started
// meanwhile take none: a signal such as SIGTERM belongs to the thread that waits for it,
// and one that reached a helper thread would take its default action and end the process.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// --- URLs of redirects -----------------------------------------------------------------

CurlUrl parseUrl(const std::string& text) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return nullptr;
  return url;
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
    return std::nullopt;
  return std::string(CurlString(text).get());
}

// The target of a redirect from `base` to `location` when it can be followed: a valid
// absolute or relative reference to an http or https URL. None otherwise, and the
// redirect response is then the final response.
std::optional<std::string> redirectTarget(const std::string& base, const std::string& location) {
  const CurlUrl url = parseUrl(base);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const std::optional<std::string> scheme = urlPart(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https"))
    return std::nullopt;
  return urlPart(url.get(), CURLUPART_URL);
}

// The URL in the form used to recognise a revisited one: normalised by curl, without the
// fragment, which never reaches the server.
std::string visitKey(const std::string& text) {
  const CurlUrl url = parseUrl(text);
  if (!url)
    return text;
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return urlPart(url.get(), CURLUPART_URL).value_or(text);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Scheme, host and port, the port filled in from the scheme when the URL has none.
std::optional<std::string> origin(const std::string& text) {
  const CurlUrl url = parseUrl(text);
  if (!url)
    return std::nullopt;
  const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  const auto host = urlPart(url.get(), CURLUPART_HOST);
  const auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port)
    return std::nullopt;
  return lowered(*scheme + "://" + *host + ":" + *port);
}

// The host name whose lookup a request to `text` needs; the whole text when it has none.
std::string lookupKey(const std::string& text) {
  const CurlUrl url = parseUrl(text);
  return lowered((url ? urlPart(url.get(), CURLUPART_HOST) : std::nullopt).value_or(text));
}

bool isSameOrigin(const std::string& a, const std::string& b) {
  const auto originA = origin(a);
  return originA && originA == origin(b);
}

// The URL for log records: user information in a URL is a credential, so it is left out.
std::string loggableUrl(const std::string& text) {
  const CurlUrl url = parseUrl(text);
  if (!url)
    return "<invalid URL>";
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  return urlPart(url.get(), CURLUPART_URL).value_or("<invalid URL>");
}

// When the head of the final response must have arrived, and the limit for the message.
struct HeadDeadline {
  Clock::time_point at;
  std::chrono::milliseconds limit;

  bool hasPassed(Clock::time_point now) const { return now >= at; }
  HttpError failure() const {
    return HttpError("Deadline exceeded: no response head within " + describeDuration(limit));
  }
};

// The heads that come before the answer to a GET without Expect or Upgrade: 100 Continue,
// 102 Processing and 103 Early Hints. Any other 1xx is the answer itself.
bool isInterimStatus(int status) { return status == 100 || status == 102 || status == 103; }

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// --- Response bodies -------------------------------------------------------------------

// Inflates a gzip or zlib-wrapped deflate body as it arrives. The size limit is guarded as
// each piece comes out, which bounds memory; the inflation ratio compares whole sizes once
// the stream has ended, since a body may start far more compressible than it goes on.
class Inflater {
 public:
  explicit Inflater(int windowBits) {
    if (inflateInit2(&stream_, windowBits) != Z_OK)
      throw HttpError("Decompression failed: zlib could not start");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void feed(std::string_view input, std::string& body, std::size_t maxBytes) {
    // Bytes after the end of the compressed stream carry nothing and are ignored.
    if (hasEnded_)
      return;
    compressedBytes_ += input.size();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    std::array<char, 16384> buffer;
    while (true) {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream_.avail_out = static_cast<uInt>(buffer.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw HttpError(std::string("Decompression failed: ") +
                        (stream_.msg != nullptr ? stream_.msg : "corrupt data"));
      const std::size_t produced = buffer.size() - stream_.avail_out;
      if (body.size() + produced > maxBytes)
        throw TooManyBytesError(maxBytes);
      body.append(buffer.data(), produced);
      if (result == Z_STREAM_END) {
        hasEnded_ = true;
        // total_in: the compressed stream, without any bytes after its end.
        if (body.size() > kMaxInflationRatio * stream_.total_in)
          throw HttpError("Decompression failed: the inflated body exceeds " +
                          std::to_string(kMaxInflationRatio) + " times its compressed size");
        return;
      }
      // Z_BUF_ERROR: no progress is possible until more input arrives.
      if (result == Z_BUF_ERROR || (stream_.avail_in == 0 && stream_.avail_out != 0))
        return;
    }
  }

  // Throws when compressed bytes arrived but their stream never ended.
  void finish() const {
    if (compressedBytes_ > 0 && !hasEnded_)
      throw HttpError("Decompression failed: the compressed body ends early");
  }

 private:
  z_stream stream_{};
  std::size_t compressedBytes_ = 0;
  bool hasEnded_ = false;
};

// One request and its response on one hop of a request, filled by curl's callbacks.
class Exchange {
 public:
  enum class Outcome {
    Pending,     // the final head has not arrived
    Reading,     // the head of the final response arrived; the body is being read
    NoBody,      // the caller did not want the body
    Redirected,  // a redirect to follow; the transfer was stopped after its head
  };

  Exchange(const HttpRequest& request, const std::string& url, const HeadDeadline& deadline)
      : request_(request), url_(url), deadline_(deadline) {}

  // curl's callbacks. A transfer given up during its name lookup goes on without an
  // exchange (null `self`): it is refused before it connects.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    if (self == nullptr)
      return 0;
    return static_cast<Exchange*>(self)->received(
        [&](Exchange& e) { return e.headerLine(std::string_view(data, size * count)); });
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    if (self == nullptr)
      return 0;
    return static_cast<Exchange*>(self)->received(
        [&](Exchange& e) { return e.bodyData(std::string_view(data, size * count)); });
  }
  // curl calls this with each socket it opens, once the host name has been looked up.
  static int onSocket(void* self, curl_socket_t /*socket*/, curlsocktype /*purpose*/) {
    if (self == nullptr)
      return CURL_SOCKOPT_ERROR;
    static_cast<Exchange*>(self)->hasLookedUp_ = true;
    return CURL_SOCKOPT_OK;
  }
  // curl calls this each time it is about to put the request on a connection.
  static int onSend(void* self, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                    int /*localPort*/) {
    if (self == nullptr)
      return CURL_PREREQFUNC_ABORT;
    return static_cast<Exchange*>(self)->beforeSend();
  }
  // curl hands over what it receives, among other things; the body as it came off the
  // wire, framing included, is counted here. The return value is ignored, so a failure
  // ends the transfer at the next callback or turn of the transfer loop.
  static int onDebug(CURL* /*easy*/, curl_infotype type, char* /*data*/, std::size_t size,
                     void* self) {
    if (self != nullptr && type == CURLINFO_DATA_IN)
      static_cast<Exchange*>(self)->receivedOnTheWire(size);
    return 0;
  }

  // Since when nothing has arrived from the server; none before the request is sent.
  const std::optional<Clock::time_point>& quietSince() const { return quietSince_; }
  Outcome outcome() const { return outcome_; }
  bool hasHead() const { return outcome_ != Outcome::Pending; }
  // Whether the host name's lookup is over: a socket was opened or a connection reused.
  bool hasLookedUp() const { return hasLookedUp_; }
  int status() const { return status_; }
  const std::exception_ptr& failure() const { return failure_; }
  const std::optional<std::string>& redirectUrl() const { return redirectUrl_; }

  HttpResponse takeResponse() {
    if (inflater_)
      inflater_->finish();
    return HttpResponse{.status = status_, .body = std::move(body_)};
  }

 private:
  // Handles data from the server. Callbacks must not throw through curl, so a failure is
  // kept and the transfer aborted.
  template <class F>
  std::size_t received(F&& handle) {
    quietSince_ = Clock::now();
    if (failure_)
      return 0;
    try {
      return handle(*this);
    } catch (...) {
      failure_ = std::current_exception();
      return 0;
    }
  }

  // When a reused connection ends before any byte of the answer, curl sends the request
  // again on a fresh one. The server may have acted on the first copy (a second lift
  // call), so the exchange ends here as it would on a fresh connection.
  int beforeSend() {
    hasLookedUp_ = true;
    if (hasSent_) {
      failure_ = std::make_exception_ptr(HttpError("Empty reply from server"));
      return CURL_PREREQFUNC_ABORT;
    }
    // A kept-alive connection sends at once, before the transfer loop looks at the clock.
    if (deadline_.hasPassed(Clock::now())) {
      failure_ = std::make_exception_ptr(deadline_.failure());
      return CURL_PREREQFUNC_ABORT;
    }
    hasSent_ = true;
    quietSince_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  // curl hands over each line of every head; heads of interim (1xx) responses come
  // before the final one, and trailers may follow the body.
  std::size_t headerLine(std::string_view line) {
    if (outcome_ != Outcome::Pending)
      return line.size();
    if (line.starts_with("HTTP/")) {
      headers_.clear();
      status_ = parseStatus(line);
      return line.size();
    }
    if (!trimmed(line).empty()) {
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        headers_.emplace_back(std::string(trimmed(line.substr(0, colon))),
                              std::string(trimmed(line.substr(colon + 1))));
      return line.size();
    }
    return headEnded() ? line.size() : 0;
  }

  static int parseStatus(std::string_view statusLine) {
    const std::size_t space = statusLine.find(' ');
    int status = 0;
    if (space != std::string_view::npos)
      std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), status);
    return status;
  }

  // Decides what happens after a complete head; false stops the transfer.
  bool headEnded() {
    // curl reads on to the next head.
    if (isInterimStatus(status_))
      return true;
    // Any other 1xx is the answer, and one without a body; curl would wait for another
    // head, or read a 101's connection as the body.
    if (status_ >= 100 && status_ < 200) {
      outcome_ = Outcome::NoBody;
      return false;
    }
    if (const std::string* location = findHeader(headers_, "Location");
        location != nullptr && isRedirectStatus(status_)) {
      redirectUrl_ = redirectTarget(url_, *location);
      if (redirectUrl_) {
        // The redirect's own body is of no use; stopping closes its connection.
        outcome_ = Outcome::Redirected;
        return false;
      }
    }
    if (request_.wantsBody && !request_.wantsBody(status_)) {
      outcome_ = Outcome::NoBody;
      return false;
    }
    outcome_ = Outcome::Reading;
    checkContentLength();
    startInflater();
    return true;
  }

  void checkContentLength() const {
    const std::string* text = findHeader(headers_, "Content-Length");
    if (text == nullptr)
      return;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (error == std::errc::result_out_of_range ||
        (error == std::errc() && length > request_.maxBodyBytes))
      throw TooManyBytesError(request_.maxBodyBytes);
  }

  void startInflater() {
    const std::string* encoding = findHeader(headers_, "Content-Encoding");
    if (encoding == nullptr)
      return;
    // Window bits: 15 plus 16 reads the gzip wrapper, 15 alone the zlib wrapper of deflate.
    if (equalsIgnoringCase(*encoding, "gzip") || equalsIgnoringCase(*encoding, "x-gzip"))
      inflater_.emplace(15 + 16);
    else if (equalsIgnoringCase(*encoding, "deflate"))
      inflater_.emplace(15);
  }

  void receivedOnTheWire(std::size_t size) {
    wireBodyBytes_ += size;
    if (wireBodyBytes_ > request_.maxBodyBytes + kFramingAllowance && !failure_)
      failure_ = std::make_exception_ptr(TooManyBytesError(request_.maxBodyBytes));
  }

  std::size_t bodyData(std::string_view data) {
    if (inflater_) {
      inflater_->feed(data, body_, request_.maxBodyBytes);
    } else {
      if (body_.size() + data.size() > request_.maxBodyBytes)
        throw TooManyBytesError(request_.maxBodyBytes);
      body_.append(data);
    }
    return data.size();
  }

  const HttpRequest& request_;
  const std::string& url_;
  const HeadDeadline& deadline_;
  Outcome outcome_ = Outcome::Pending;
  bool hasLookedUp_ = false;
  bool hasSent_ = false;
  std::size_t wireBodyBytes_ = 0;  // after the heads, as received
  std::optional<Clock::time_point> quietSince_;
  int status_ = 0;
  Headers headers_;  // of the head being read
  std::optional<std::string> redirectUrl_;
  std::optional<Inflater> inflater_;
  std::string body_;
  std::exception_ptr failure_;
};

CurlSlist wireHeaders(const Headers& headers) {
  // "Accept:" removes the header curl would add on its own. Accept-Encoding is written
  // here rather than through CURLOPT_ACCEPT_ENCODING, because the body is inflated by
  // Inflater, not by curl.
  CurlSlist list;
  const auto append = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr)
      throw HttpError("Could not set up the HTTP request: out of memory");
    static_cast<void>(list.release());
    list.reset(longer);
  };
  append("Accept:");
  append("Accept-Encoding: deflate, gzip");
  for (const auto& [name, value] : headers)
    append(name + ": " + value);
  return list;
}

void removeHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers,
                [name](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

}  // namespace

// --- CurlGlobal ------------------------------------------------------------------------

CurlGlobal::CurlGlobal() {
  if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    throw Error(std::string("Could not start libcurl: ") + curl_easy_strerror(code));
}

CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

// --- Session ---------------------------------------------------------------------------

// A multi handle with one easy handle. The multi handle keeps the connection cache and the
// cache of looked-up names, so both outlive each exchange; driving the transfer through
// curl_multi_poll lets a cancellation wake the wait at once and the head deadline be
// checked exactly.
//
// curl looks a host name up on a thread that nothing can stop. A call given up during a
// lookup therefore leaves its transfer attached, with no exchange behind it, and the
// session waits in its own pool for the next call to that host, which waits for the lookup
// (within its own deadline) instead of starting another. Threads then stay bounded by the
// calls in flight at once, even for a name that never resolves, and the name is in the
// cache once the lookup ends.
class CurlHttpClient::Session {
 public:
  explicit Session(const CurlHttpClientOptions& options)
      : easy_(curl_easy_init()), multi_(curl_multi_init()), readPause_(options.readPause) {
    if (!easy_ || !multi_)
      throw HttpError("Could not create an HTTP session");
    CURL* easy = easy_.get();
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_HTTPGET, 1L);
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The request target must be the server's own path, never an absolute-form target
    // for a proxy named in the environment.
    setOption(easy, CURLOPT_PROXY, "");
    // The path goes out as the user wrote it, dot segments included.
    setOption(easy, CURLOPT_PATH_AS_IS, 1L);
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // The reaper closes idle connections; this only keeps one that is due from being reused
    // before the reaper gets to it.
    setOption(easy, CURLOPT_MAXAGE_CONN,
              static_cast<long>(std::max<std::int64_t>(
                  1, std::chrono::ceil<std::chrono::seconds>(options.idleLimit).count())));
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Closing a session whose lookup is under way, as the client's destruction does, leaves
    // the lookup thread to end on its own rather than waiting for it.
    setOption(easy, CURLOPT_QUICK_EXIT, 1L);
    setOption(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    setOption(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    setOption(easy, CURLOPT_SOCKOPTFUNCTION, &Exchange::onSocket);
    setOption(easy, CURLOPT_PREREQFUNCTION, &Exchange::onSend);
    // Only the debug callback sees the body as it arrives, before the chunked framing is
    // taken off; curl calls it only in verbose mode.
    setOption(easy, CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
    setOption(easy, CURLOPT_VERBOSE, 1L);
  }

  ~Session() {
    if (pendingLookupHost_)
      curl_multi_remove_handle(multi_.get(), easy_.get());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Clock::time_point idleSince() const { return idleSince_; }
  void markIdle(Clock::time_point now) { idleSince_ = now; }
  // The host whose lookup a given-up transfer still waits for; none when there is none.
  const std::optional<std::string>& pendingLookupHost() const { return pendingLookupHost_; }
  // Whether the given-up transfer is over: its lookup has ended and the connection it would
  // have opened was refused. Never waits.
  bool hasPendingLookupEnded() {
    int running = 0;
    return curl_multi_perform(multi_.get(), &running) != CURLM_OK || running == 0;
  }

  // The wire headers for `headers`. Every request to one server carries the same ones, so
  // the list built for the last request is kept and used again while they stay the same.
  const curl_slist* headerListFor(const Headers& headers) {
    if (!headerList_ || headers != listedHeaders_) {
      headerList_ = wireHeaders(headers);
      listedHeaders_ = headers;
    }
    return headerList_.get();
  }

  // Runs one exchange until curl is done with it. Throws CancellationError when `cancel`
  // is requested, HttpError when the head misses `deadline`, the server pauses longer than
  // the read limit or curl fails; a failure the exchange kept is rethrown.
  void run(Exchange& exchange, const std::string& url, const curl_slist* headers,
           const HeadDeadline& deadline, const std::stop_token& cancel) {
    const std::stop_callback wake(cancel, [this] { curl_multi_wakeup(multi_.get()); });
    if (pendingLookupHost_) {
      // The given-up transfer is refused once its lookup ends; `exchange` is not attached
      // yet, so only the deadline and `cancel` bound the wait.
      transfer(exchange, deadline, cancel);
      detach();
    }
    if (cancel.stop_requested())
      throw CancellationError();
    // No hop starts after the deadline.
    if (deadline.hasPassed(Clock::now()))
      throw deadline.failure();

    CURL* easy = easy_.get();
    std::array<char, CURL_ERROR_SIZE> errorText{};
    setOption(easy, CURLOPT_URL, url.c_str());
    setOption(easy, CURLOPT_HTTPHEADER, headers);
    setExchange(&exchange);
    setOption(easy, CURLOPT_ERRORBUFFER, errorText.data());
    if (const CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK)
      throw HttpError(std::string("Could not start the HTTP request: ") +
                      curl_multi_strerror(code));
    Attachment attachment(*this, exchange, url);

    const CURLcode result = transfer(exchange, deadline, cancel);
    attachment.markTransferEnded();
    if (exchange.failure())
      std::rethrow_exception(exchange.failure());
    const bool stoppedOnPurpose = exchange.outcome() == Exchange::Outcome::Redirected ||
                                  exchange.outcome() == Exchange::Outcome::NoBody;
    if (result != CURLE_OK && !(stoppedOnPurpose && result == CURLE_WRITE_ERROR))
      throw HttpError(errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(result));
  }

 private:
  // Detaches the easy handle on every way out; an unfinished transfer closes its
  // connection, and the handle no longer points at the caller's buffers. A transfer given
  // up during its lookup stays attached, pointing at nothing of the caller's.
  class Attachment {
   public:
    Attachment(Session& session, const Exchange& exchange, const std::string& url)
        : session_(session), exchange_(exchange), url_(url) {}
    ~Attachment() {
      if (!hasTransferEnded_ && !exchange_.hasLookedUp())
        session_.keepPendingLookup(url_);
      else
        session_.detach();
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // The transfer loop returned rather than gave up: curl is done with the transfer, or
    // got past the lookup.
    void markTransferEnded() { hasTransferEnded_ = true; }

   private:
    Session& session_;
    const Exchange& exchange_;
    const std::string& url_;
    bool hasTransferEnded_ = false;
  };

  // Points curl's callbacks at `exchange`; at nothing when it is null.
  void setExchange(Exchange* exchange) {
    CURL* easy = easy_.get();
    for (const CURLoption option : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_SOCKOPTDATA,
                                    CURLOPT_PREREQDATA, CURLOPT_DEBUGDATA})
      curl_easy_setopt(easy, option, exchange);
  }

  void detach() {
    curl_multi_remove_handle(multi_.get(), easy_.get());
    curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, nullptr);
    setExchange(nullptr);
    pendingLookupHost_.reset();
  }

  void keepPendingLookup(const std::string& url) {
    curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, nullptr);
    setExchange(nullptr);
    pendingLookupHost_ = lookupKey(url);
  }

  CURLcode transfer(const Exchange& exchange, const HeadDeadline& deadline,
                    const std::stop_token& cancel) {
    CURLM* multi = multi_.get();
    while (true) {
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
        throw HttpError(std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
      if (running == 0)
        return doneResult();
      // The exchange failed in a callback whose return value curl ignores.
      if (exchange.failure())
        return CURLE_ABORTED_BY_CALLBACK;
      if (cancel.stop_requested())
        throw CancellationError();
      const Clock::time_point now = Clock::now();
      std::int64_t waitMs = kPollIntervalMs;
      if (!exchange.hasHead()) {
        const std::int64_t left = millisecondsUntil(deadline.at, now);
        if (left <= 0)
          throw deadline.failure();
        waitMs = std::min(left, waitMs);
      }
      if (const auto& quietSince = exchange.quietSince()) {
        const std::int64_t left = millisecondsUntil(*quietSince + readPause_, now);
        if (left <= 0)
          throw HttpError("Read timed out: nothing received for " + describeDuration(readPause_));
        waitMs = std::min(left, waitMs);
      }
      // curl shortens the wait by its own timers (the connect limit).
      if (const CURLMcode code =
              curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
          code != CURLM_OK)
        throw HttpError(std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
    }
  }

  CURLcode doneResult() {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE)
        return message->data.result;
    }
    return CURLE_OK;
  }

  CurlEasy easy_;
  CurlMulti multi_;
  const std::chrono::milliseconds readPause_;
  Clock::time_point idleSince_;  // when it last went back to the pool
  Headers listedHeaders_;        // the headers headerList_ was built from
  CurlSlist headerList_;
  std::optional<std::string> pendingLookupHost_;
};

// --- CurlHttpClient --------------------------------------------------------------------

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options) : options_(options) {
  const SignalsBlocked blocked;
  reaper_ = std::jthread([this](std::stop_token stop) { closeIdleSessions(std::move(stop)); });
}

CurlHttpClient::~CurlHttpClient() = default;

std::unique_ptr<CurlHttpClient::Session> CurlHttpClient::takeLookupSession(const std::string& url) {
  std::unique_lock lock(mutex_);
  if (lookupSessions_.empty())
    return nullptr;
  // Rare: a name whose lookup outlived a call. Parsing the URL waits outside the lock.
  lock.unlock();
  const std::string host = lookupKey(url);
  lock.lock();
  const auto waiting =
      std::find_if(lookupSessions_.begin(), lookupSessions_.end(),
                   [&host](const auto& session) { return session->pendingLookupHost() == host; });
  if (waiting == lookupSessions_.end())
    return nullptr;
  std::unique_ptr<Session> session = std::move(*waiting);
  lookupSessions_.erase(waiting);
  return session;
}

std::unique_ptr<CurlHttpClient::Session> CurlHttpClient::takeSession(const std::string& url) {
  if (std::unique_ptr<Session> session = takeLookupSession(url))
    return session;
  {
    const std::scoped_lock lock(mutex_);
    if (!idleSessions_.empty()) {
      // The most recently used session most likely holds a live connection.
      std::unique_ptr<Session> session = std::move(idleSessions_.back());
      idleSessions_.pop_back();
      return session;
    }
  }
  return std::make_unique<Session>(options_);
}

void CurlHttpClient::returnSession(std::unique_ptr<Session> session) {
  if (session->pendingLookupHost()) {
    keepForLookup(std::move(session));
    return;
  }
  bool isReaperLate = false;
  {
    const std::scoped_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    session->markIdle(now);
    idleSessions_.push_back(std::move(session));
    // Sessions come back in time order, so this one is due after every other idle one: only
    // a reaper asleep on an empty pool needs waking.
    const Clock::time_point dueAt = now + options_.idleLimit;
    if (dueAt < reaperWakeAt_) {
      reaperWakeAt_ = dueAt;
      isReaperLate = true;
    }
  }
  if (isReaperLate)
    reaperWake_.notify_one();
}

void CurlHttpClient::keepForLookup(std::unique_ptr<Session> session) {
  std::vector<std::unique_ptr<Session>> ended;  // closed once the lock is released
  const std::scoped_lock lock(mutex_);
  // Those kept before whose lookup has ended since are of no more use: their name may
  // never be asked for again.
  for (std::unique_ptr<Session>& kept : lookupSessions_) {
    if (kept->hasPendingLookupEnded())
      ended.push_back(std::move(kept));
  }
  std::erase(lookupSessions_, nullptr);
  lookupSessions_.push_back(std::move(session));
}

void CurlHttpClient::closeIdleSessions(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const Clock::time_point wakeAt = idleSessions_.empty()
                                         ? Clock::time_point::max()
                                         : idleSessions_.front()->idleSince() + options_.idleLimit;
    if (wakeAt <= Clock::now()) {
      std::unique_ptr<Session> expired = std::move(idleSessions_.front());
      idleSessions_.erase(idleSessions_.begin());
      // Closing its connections is no business of the callers waiting for the lock.
      lock.unlock();
      expired.reset();
      lock.lock();
      continue;
    }
    reaperWakeAt_ = wakeAt;
    const auto isWokenEarlier = [&] {
      return reaperWakeAt_ != wakeAt;
    };
    if (wakeAt == Clock::time_point::max())
      reaperWake_.wait(lock, stop, isWokenEarlier);
    else
      reaperWake_.wait_until(lock, stop, wakeAt, isWokenEarlier);
  }
}

HttpResponse CurlHttpClient::get(const HttpRequest& request, std::stop_token cancel,
                                 const Logger& driverLogger) {
  const Logger logger = driverLogger.withSource("HttpClient");
  if (cancel.stop_requested())
    throw CancellationError();
  const HeadDeadline deadline{Clock::now() + request.headTimeout, request.headTimeout};
  std::unique_ptr<Session> session = takeSession(request.url);
  try {
    Headers headers = request.headers;
    std::string url = request.url;
    // Filled at the first redirect: normalising a URL through curl costs more than a
    // loopback exchange, and most requests are never redirected.
    std::set<std::string> visited;
    for (int redirects = 0;; ++redirects) {
      const curl_slist* headerList = session->headerListFor(headers);
      Exchange exchange(request, url, deadline);
      if (logger.isEnabled(LogLevel::Trace))
        logger.trace("Sending request", {{"method", "GET"}, {"url", loggableUrl(url)}});
      session->run(exchange, url, headerList, deadline, cancel);
      if (exchange.outcome() != Exchange::Outcome::Redirected) {
        HttpResponse response = exchange.takeResponse();
        if (logger.isEnabled(LogLevel::Trace))
          logger.trace("Received response", {{"status", std::to_string(response.status)},
                                             {"bytes", std::to_string(response.body.size())}});
        returnSession(std::move(session));
        return response;
      }
      if (redirects == kMaxRedirects)
        throw HttpError("Too many redirects: the limit is " + std::to_string(kMaxRedirects));
      std::string next = *exchange.redirectUrl();
      if (visited.empty())
        visited.insert(visitKey(url));
      if (!visited.insert(visitKey(next)).second)
        throw HttpError("Redirect cycle: " + loggableUrl(next) + " was visited before");
      if (!isSameOrigin(url, next))
        removeHeader(headers, "Authorization");
      logger.debug("Following redirect",
                   {{"status", std::to_string(exchange.status())}, {"url", loggableUrl(next)}});
      url = std::move(next);
      // Every call follows the redirect again: one that finds the next host's lookup under
      // way, left by a call before it, goes on in the session that waits for it.
      if (std::unique_ptr<Session> waiting = takeLookupSession(url)) {
        returnSession(std::move(session));
        session = std::move(waiting);
      }
    }
  } catch (const std::exception& failure) {
    logger.debug("Request failed", {{"error", failure.what()}});
    returnSession(std::move(session));
    throw;
  }
}

}  // namespace drv
