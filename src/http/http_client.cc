/*
 * Gives HTTP errors their dump form: HttpError dumps its what() text as the description, while
 * TooManyBytesError dumps only the limit its message also names.
 */
#include "http/http_client.h"

#include <string>

namespace drv {

DumpNode HttpError::dumpNode() const {
  return DumpNode::structure("HttpError", {{"description", DumpNode::text(what())}});
}

TooManyBytesError::TooManyBytesError(std::size_t limit)
    : HttpError("Too many bytes: the limit is " + std::to_string(limit)), limit_(limit) {}

DumpNode TooManyBytesError::dumpNode() const {
  return DumpNode::structure("TooManyBytesError", {{"limit", drv::dumpNode(limit_)}});
}

}  // namespace drv
