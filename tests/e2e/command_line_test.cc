#include <gtest/gtest.h>
#include <stdio.h>

namespace drv {
namespace {

TEST(CommandLine, StartsAndExits) {
  FILE* p = popen(DRV_BINARY_PATH, "r");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pclose(p), 0);
}

}  // namespace
}  // namespace drv
