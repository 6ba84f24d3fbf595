#pragma once

#include <string_view>

#include "tarvik/call.h"
#include "tarvik/open_panel.h"
#include "tarvik/status.h"

namespace drv {

// A server procedure: its name on the wire (the name of the query item that carries the
// request) and, in its type, the request record it takes and the response record it
// answers with, so a call with `procedures::status` accepts only a Status::Request.
template <class RequestType, class ResponseType>
struct Procedure {
  using Request = RequestType;
  using Response = ResponseType;

  std::string_view name;
};

// The only procedures the driver calls. Constant-initialized, so threads reaching them at
// the same time always see them complete.
namespace procedures {
inline constexpr Procedure<Status::Request, Status::Response> status{"status"};
inline constexpr Procedure<OpenPanel::Request, OpenPanel::Response> openPanel{"open_pnl"};
inline constexpr Procedure<Call::Request, Call::Response> call{"call_elv"};
}  // namespace procedures

}  // namespace drv
