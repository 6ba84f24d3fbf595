#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace drv {

// A failure that carries its own description. A plain Error is a text error: its
// description is exactly the text it was made with, wherever it is printed or sent.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by an operation that stopped because its task was cancelled.
class CancellationError : public Error {
 public:
  CancellationError() : Error("The operation was cancelled") {}
};

// The description of any caught failure: what() of an exception, a fixed text otherwise.
std::string describe(const std::exception_ptr& failure);

// Returns the value when present; throws Error(text) when absent.
template <class T>
T unwrap(std::optional<T> value, const std::string& text) {
  if (!value)
    throw Error(text);
  return std::move(*value);
}

}  // namespace drv
