#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/json_reader.h"
#include "logging/dump.h"

namespace drv::Tarvik {

// The envelope of every server answer: `success` with the procedure's response record, or
// `failure` (a refusal, which is a normal result and no error) with the server's optional
// reason. On the wire one flat object: "result", and beside it either the payload's keys
// or "error".
template <class Payload>
class Response {
 public:
  static Response success(Payload payload) {
    return Response(std::in_place_index<0>, std::move(payload));
  }
  static Response failure(std::optional<std::string> error) {
    return Response(std::in_place_index<1>, std::move(error));
  }

  bool isSuccess() const { return std::holds_alternative<Success>(value_); }
  // Only for a success.
  const Payload& payload() const {
    assert(isSuccess());
    return std::get<Success>(value_).payload;
  }
  // The server's reason; only for a failure.
  const std::optional<std::string>& error() const {
    assert(!isSuccess());
    return std::get<Failure>(value_).error;
  }

 private:
  struct Success {
    Payload payload;
  };
  struct Failure {
    std::optional<std::string> error;
  };

  template <std::size_t index, class Value>
  Response(std::in_place_index_t<index> which, Value&& value)
      : value_(which, std::forward<Value>(value)) {}

  std::variant<Success, Failure> value_;
};

// "result" is a required boolean. When true the payload reads its own keys from the same
// object and "error" is not looked at; when false only "error" (an optional text) is.
template <class Payload>
Response<Payload> fromJson(const JsonNode& node, std::type_identity<Response<Payload>>) {
  const JsonObjectReader object = node.readObject();
  if (object.required<bool>("result"))
    return Response<Payload>::success(node.read<Payload>());
  return Response<Payload>::failure(object.optional<std::string>("error"));
}

template <class Payload>
DumpNode dumpNode(const Response<Payload>& response) {
  if (response.isSuccess())
    return DumpNode::variant("Tarvik.Response", "success",
                             {{std::nullopt, dumpNode(response.payload())}}, true);
  return DumpNode::variant("Tarvik.Response", "failure",
                           {{std::nullopt, drv::dumpNode(response.error())}}, true);
}

}  // namespace drv::Tarvik
