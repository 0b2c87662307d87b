// A native test that reaches emulated devices as COM<Com>: a private folder
// stands in for the serial devices ($VOLTLINK_SERIAL_DIR), the host's hooks
// are recorded, and whatever a case left connected is disconnected.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "hook_recorder.h"
#include "host_interface/plugin_api.h"
#include "scope/serial_link.h"

namespace device_test {

template <int Com>
class NativePortTest : public testing::Test {
 protected:
  static constexpr int kPort = Com;

  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    setenv("VOLTLINK_SERIAL_DIR", dir.path().c_str(), 1);
    voltlink::comPortNumber = Com;
    testing_support::HookRecorder::Install();
  }
  void TearDown() override { ::Disconnect(); }

  testing_support::TempDir dir{"voltlink-device"};
};

// The emulator as the device behind `link` (a com<n> in the test's folder),
// logging into `logPath`; it ends by itself after two minutes should a test
// never stop it.
inline std::unique_ptr<emutest::Emulator> StartLinked(const std::vector<std::string>& args,
                                                      const std::string& link,
                                                      const std::string& logPath) {
  emutest::Args all = {"--link", link, "--max-time", "120"};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<emutest::Emulator>(all, logPath);
}

}  // namespace device_test
