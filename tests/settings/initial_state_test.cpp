// The plug-in-wide values as the library starts, checked in a child process
// that runs the test binary anew so no other test has touched them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_interface/settings.h"
#include "platform/platform.h"

namespace {

bool NoModuleName(const void*, char* buffer, uint32_t) {
  buffer[0] = '\0';
  return false;
}

TEST(InitialState, PortThreeUntilAFileSaysOtherwise) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool fresh = voltlink::comPortNumber == 3 && voltlink::calibrationOffset == 0 &&
                     voltlink::calibrationGain == 0.0f && !voltlink::calibrationLoaded;
        platform::OverrideModuleFileName(NoModuleName);
        ScopeSettings settings{};
        ::GetWavedeckSettings(&settings);
        std::exit(fresh && voltlink::comPortNumber == 3 && voltlink::calibrationLoaded ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
