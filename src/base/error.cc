/*
 * Turns any captured exception into text by rethrowing it and catching by type.
 */
#include "base/error.h"

#include <exception>

namespace drv {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

}  // namespace drv
