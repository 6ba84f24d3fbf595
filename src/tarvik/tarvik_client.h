#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "http/url.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "tarvik/procedure.h"
#include "tarvik/response.h"

namespace drv {

// The client of the Tarvik server, shared by reference by both services and safe to call
// from several threads at once.
class TarvikClient {
 public:
  virtual ~TarvikClient() = default;

  virtual const Url& baseUrl() const = 0;

  // Carries out one procedure: writes `request` as JSON, sends it and reads the answer as
  // the envelope of the procedure's response type. A refusal by the server is the
  // envelope's failure case, not an error. Throws the JSON writer's or reader's error,
  // transport and status failures of the exchange, and CancellationError when `cancel` is
  // requested while the request is in flight.
  template <class Request, class Response>
  Tarvik::Response<Response> call(const Procedure<Request, Response>& procedure,
                                  const std::type_identity_t<Request>& request,
                                  std::stop_token cancel = {}) {
    std::string body = fetch(procedure.name, encodeJson(request), std::move(cancel));
    return decodeJson<Tarvik::Response<Response>>(body);
  }

 protected:
  // The one exchange behind every procedure: sends `requestText` as the query item named
  // `procedureName` and returns the body of the answer, not yet decoded.
  virtual std::string fetch(std::string_view procedureName, std::string requestText,
                            std::stop_token cancel) = 0;
};

}  // namespace drv
