// Some behaviour is about the library's first moments (nothing created yet,
// no hooks installed). These checks run in a child process that starts the
// test binary anew, so earlier tests cannot have touched that state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define EXPECT_IN_FRESH_PROCESS(...)                                                      \
  do {                                                                                    \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                       \
    EXPECT_EXIT({ std::exit((__VA_ARGS__) ? 0 : 1); }, ::testing::ExitedWithCode(0), ""); \
  } while (0)
