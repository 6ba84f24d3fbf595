#include "http/http_client.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "logging/dump.h"

namespace drv {
namespace {

TEST(HttpError, DumpsWithItsTypeAndFields) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::string text;
  };
  const Case cases[] = {
      {"transport", std::make_exception_ptr(HttpError("Empty reply from server")),
       R"(HttpError(description: "Empty reply from server"))"},
      // The description is a text like any other: a quote inside it picks the "#" form.
      {"quoted", std::make_exception_ptr(HttpError(R"(Could not resolve host: "x")")),
       R"(HttpError(description: #"Could not resolve host: "x""#))"},
      {"too many bytes", std::make_exception_ptr(TooManyBytesError(1'048'576)),
       "TooManyBytesError(limit: 1048576)"},
      // What the client throws when its caller is cancelled.
      {"cancellation", std::make_exception_ptr(CancellationError()), "CancellationError()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpText(dumpNode(c.failure)), c.text);
  }
}

}  // namespace
}  // namespace drv
