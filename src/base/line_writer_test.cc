#include "base/line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/pipe.h"

namespace drv {
namespace {

// A descriptor handed over non-blocking, far smaller than the line, whose reader is slower
// than the writer: the writer waits for room each time the pipe is full.
TEST(LineWriter, WaitsForRoomOnANonBlockingDescriptor) {
  test::Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.writeEnd.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string line = std::string(std::size_t{1} << 20, 'x') + "\n";
  std::string text;
  {
    std::jthread writing([&] {
      LineWriter writer(pipe.writeEnd.get());
      EXPECT_EQ(writer.writeLines(line), 0);
      pipe.writeEnd.reset();
    });
    text = test::readToEnd(pipe.readEnd.get());
  }
  EXPECT_TRUE(text == line) << text.size() << " bytes";
}

}  // namespace
}  // namespace drv
