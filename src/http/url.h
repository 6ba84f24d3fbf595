#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drv {

// An absolute URL as given on the command line.
class Url {
 public:
  // None when curl's URL parser refuses the text: no scheme, a scheme libcurl does not know
  // (a bare "host:port" reads as one), no host, or characters such as blanks that a URL
  // cannot hold. The text is kept exactly as written.
  static std::optional<Url> parse(std::string_view text);

  // The URL as absolute text; a URL about to go away hands its text over.
  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

  // This URL with one more query item after the existing ones. Existing items are split at
  // '&' and the first '=', percent-decoded, and every name and value is re-encoded: kept as
  // it is when all its characters are allowed (letters, digits and -._~!$'()*+,;:@/?),
  // otherwise every byte outside that set as %XX in upper case.
  Url appendingQueryItem(std::string_view name, std::string_view value) const;

 private:
  explicit Url(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace drv
