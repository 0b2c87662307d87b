// A native test that reaches emulated devices as COM<Com>: a private folder
// stands in for the serial devices ($VOLTLINK_SERIAL_DIR), the host's hooks
// are recorded, and whatever a case left connected is disconnected.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "device_emulator.h"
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

  TempDir dir;
};

}  // namespace device_test
