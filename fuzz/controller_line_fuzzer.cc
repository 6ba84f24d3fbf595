// Fuzzes what the driver does with the controller's input: the bytes are fed to the real
// ConsoleInput, which cuts them into lines and repairs invalid UTF-8, and every line is decoded as
// an InputMessage, on both of the JSON reader's routes, which must agree. A line that fails must
// still get an answer, so its failure must pass checkFailure(); a line that reads has its user id
// put through the conversion the driver applies before calling the server.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/unique_fd.h"
#include "console/console_input.h"
#include "fuzz_checks.h"
#include "kelvra/input_message.h"
#include "kelvra/user_id.h"

namespace drv {

namespace {

// An in-memory file holding `data`, read from its start: ConsoleInput reads a descriptor.
UniqueFd inputFile(const std::uint8_t* data, std::size_t size) {
  UniqueFd fd(::memfd_create("controller_input", MFD_CLOEXEC));
  fuzzCheck(fd.isOpen(), "memfd_create");
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::write(fd.get(), data + written, size - written);
    fuzzCheck(count > 0, "write to memfd");
    written += static_cast<std::size_t>(count);
  }
  fuzzCheck(::lseek(fd.get(), 0, SEEK_SET) == 0, "lseek on memfd");
  return fd;
}

// The server's id is a decimal number, or the id itself padded to at least eight
// characters between two nines.
void checkUserId(const std::string& userId) {
  const std::string normalized = normalizedTarvikUserId(userId);
  const bool isNumber =
      !normalized.empty() && normalized.find_first_not_of("0123456789") == std::string::npos;
  const bool isWrapped =
      normalized.size() >= 10 && normalized.starts_with('9') && normalized.ends_with(userId + "9");
  fuzzCheck(isNumber || isWrapped, "normalized user id has its form");
}

void checkUserId(const std::optional<std::string>& userId) {
  if (userId)
    checkUserId(*userId);
}

void useMessage(const InputMessage& message) {
  std::visit(
      [](const auto& payload) {
        if constexpr (requires { payload.userId; })
          checkUserId(payload.userId);
      },
      message.payload);
}

void readLine(const std::string& line) {
  // Repaired text is valid UTF-8: repairing it again changes nothing, and the JSON
  // reader never finds it invalid.
  fuzzCheck(withInvalidUtf8Replaced(line) == line, "repaired line is valid UTF-8");
  std::optional<InputMessage> message;
  try {
    message = decodeOnBothRoutes<InputMessage>(line);
  } catch (const JsonError& error) {
    // The reader's own complaint sits at the root; a received text quoted in an
    // explanation always has a path.
    fuzzCheck(!error.path().empty() || !error.explanation().ends_with("not valid UTF-8"),
              "the JSON reader accepts the repaired line as UTF-8");
    checkFailure(std::current_exception());
    return;
  }
  useMessage(*message);
}

}  // namespace

}  // namespace drv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const drv::UniqueFd fd = drv::inputFile(data, size);
  drv::ConsoleInput input(drv::renderingLogger(), fd.get());
  while (const std::optional<std::string> line = input.readLine())
    drv::readLine(*line);
  return 0;
}
