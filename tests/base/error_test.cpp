#include "base/error.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(Error, WindowsNotFoundCodes) {
  for (int code : {2, 3, 53}) EXPECT_TRUE(isWindowsNotFoundCode(code)) << code;
  for (int code : {0, 1, 5, 32, 67}) EXPECT_FALSE(isWindowsNotFoundCode(code)) << code;
}

}  // namespace
}  // namespace talvoro
