/*
 * Wraps one libcurl easy handle whose URL, header list and options are set once, so repeated get
 * calls reuse its connection. Handles owns the handle and the header list, and the deleters free
 * them. Each get puts the response body into body_ and throws Error on a transport failure or a
 * status other than 200.
 */
#include "direct_client.h"

#include <curl/curl.h>

#include "base/error.h"

namespace drv::bench {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Returning anything other than size * count would make libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

struct DirectClient::Handles {
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::string url;
};

DirectClient::DirectClient(std::string url, const std::string& authorization)
    : handles_(std::make_unique<Handles>()) {
  CURL* easy = handles_->easy.get();
  if (easy == nullptr)
    throw Error("DirectClient: curl_easy_init failed");
  handles_->url = std::move(url);
  // The driver's own header set: no Accept, an Accept-Encoding, the credentials.
  for (const std::string& line :
       {std::string("Accept:"), std::string("Accept-Encoding: deflate, gzip"),
        "Authorization: " + authorization}) {
    // For a non-empty list, curl_slist_append returns the same head; releasing first keeps reset
    // from freeing the list that longer still heads. On failure it returns null and leaves the old
    // list owned.
    curl_slist* longer = curl_slist_append(handles_->headers.get(), line.c_str());
    if (longer == nullptr)
      throw Error("DirectClient: out of memory");
    static_cast<void>(handles_->headers.release());
    handles_->headers.reset(longer);
  }
  curl_easy_setopt(easy, CURLOPT_URL, handles_->url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers.get());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string turns off any proxy taken from the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body_);
}

DirectClient::~DirectClient() = default;

void DirectClient::get() {
  // Cleared so that body_ holds only this response.
  body_.clear();
  CURL* easy = handles_->easy.get();
  if (const CURLcode code = curl_easy_perform(easy); code != CURLE_OK)
    throw Error(std::string("DirectClient: ") + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    throw Error("DirectClient: status " + std::to_string(status));
}

}  // namespace drv::bench
