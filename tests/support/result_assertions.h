// ASSERT_OK and EXPECT_OK for the error values: a Result (or any expected
// with an Error) that holds a value, a Status that holds no error. A failure
// shows the error's message.
#pragma once

#include <expected>
#include <optional>

#include <gtest/gtest.h>

#include "base/error.h"

namespace talvoro::test {

template <typename T>
::testing::AssertionResult isOk(const std::expected<T, Error>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << result.error().message();
}

inline ::testing::AssertionResult isOk(const std::optional<Error>& status) {
  if (!status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << status->message();
}

}  // namespace talvoro::test

#define ASSERT_OK(value) ASSERT_TRUE(::talvoro::test::isOk(value))
#define EXPECT_OK(value) EXPECT_TRUE(::talvoro::test::isOk(value))
