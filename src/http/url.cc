#include "http/url.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drv {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hexadecimal digits is kept as a literal character (and so comes
// out again as %25).
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Every request's text goes through here, so the test is a table lookup.
constexpr std::array<bool, 256> kAllowedInQuery = [] {
  std::array<bool, 256> allowed{};
  for (int c = 0; c < 256; ++c)
    allowed[c] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~!$'()*+,;:@/?").find(static_cast<char>(c)) != std::string_view::npos;
  return allowed;
}();

bool isAllowedInQuery(unsigned char c) { return kAllowedInQuery[c]; }

// Appends `text` with every byte outside the allowed set as %XX, writing into room made
// for the worst case and cutting it back after.
void appendPercentEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  char* next = out.data() + start;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isAllowedInQuery(byte)) {
      *next++ = c;
    } else {
      *next++ = '%';
      *next++ = kHex[byte >> 4];
      *next++ = kHex[byte & 0x0f];
    }
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
}

// Appends the items of `query`, split at '&' and the first '=', each name and value
// decoded and encoded again, joined by '&'.
void appendReencodedQuery(std::string& out, std::string_view query) {
  if (query.empty())
    return;
  while (true) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    appendPercentEncoded(out, percentDecoded(item.substr(0, equals)));
    if (equals != std::string_view::npos) {
      out.push_back('=');
      appendPercentEncoded(out, percentDecoded(item.substr(equals + 1)));
    }
    if (end == std::string_view::npos)
      return;
    out.push_back('&');
    query.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // curl's parser decides what a URL is, so the address is judged by the same rules the
  // HTTP client later applies. It knows only the schemes libcurl supports; of those, the
  // HTTP client serves http and https and refuses the others when a request is made.
  const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url)
    return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  return Url(copy);
}

Url Url::appendingQueryItem(std::string_view name, std::string_view value) const {
  // Only the query is rebuilt; everything around it stays as the user wrote it. A '?'
  // cannot appear in the authority or the path and a '#' only starts the fragment, so
  // plain searches find the query.
  const std::size_t hash = text_.find('#');
  const std::string_view beforeFragment = std::string_view(text_).substr(0, hash);
  const std::string_view fragment =
      hash == std::string::npos ? std::string_view() : std::string_view(text_).substr(hash);
  const std::size_t question = beforeFragment.find('?');
  const std::string_view beforeQuery = beforeFragment.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : beforeFragment.substr(question + 1);

  // Each request passes through here: one string, sized for the worst case of encoding.
  std::string result;
  result.reserve(beforeFragment.size() + 3 * (query.size() + name.size() + value.size()) + 2 +
                 fragment.size());
  result += beforeQuery;
  result.push_back('?');
  appendReencodedQuery(result, query);
  if (!query.empty())
    result.push_back('&');
  appendPercentEncoded(result, name);
  result.push_back('=');
  appendPercentEncoded(result, value);
  result += fragment;
  return Url(std::move(result));
}

}  // namespace drv
