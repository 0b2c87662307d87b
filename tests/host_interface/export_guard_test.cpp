// The exports' guards: whatever is thrown inside an export (here by a host
// hook it calls) stops at the boundary, and the export answers with its
// failure value, never with the success it would have reported.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "fake_port.h"
#include "hook_recorder.h"
#include "host_interface/plugin_api.h"

namespace {

using testing_support::HookRecorder;

void VL_STDCALL ThrowingLog(HostCookie, const char*) { throw std::runtime_error("host log"); }
void VL_STDCALL ThrowingConnect(HostCookie, int32_t, const char*) { throw 7; }

struct Guard {
  const char* name;
  bool logThrows;  // else the connection hook throws
  std::function<int32_t()> call;
  int32_t onThrow;
};

void PrintTo(const Guard& guard, std::ostream* os) { *os << guard.name; }

class ExportGuard : public testing::TestWithParam<Guard> {
 protected:
  void SetUp() override { line = &device_test::FakeLine::Install(); }
  void TearDown() override {
    HookRecorder::Install();
    ::Disconnect();
    device_test::FakeLine::Uninstall();
  }
  device_test::FakeLine* line = nullptr;
};

TEST_P(ExportGuard, AnswersItsFailureValueWhenAHookThrows) {
  const Guard& guard = GetParam();
  // Hooks installed while nothing throws; then the one hook is swapped
  // (SetCallbacks' own load line already meets a throwing log hook).
  HookRecorder::Install();
  ::SetCallbacks(HookRecorder::kCookie, guard.logThrows ? ThrowingLog : HookRecorder::OnLog,
                 guard.logThrows ? HookRecorder::OnConnect : ThrowingConnect, HookRecorder::OnData,
                 HookRecorder::OnTrigger);
  int32_t result = 0;
  EXPECT_NO_THROW(result = guard.call());
  EXPECT_EQ(result, guard.onThrow);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ExportGuard,
    testing::Values(
        // The device answers; the host's hook throws at "Bus Pirate".
        Guard{"Connect", false, [] { return ::Connect(); }, 1},
        Guard{"SetTriggerLevel", true, [] { return ::SetTriggerLevel(50); }, -1},
        Guard{"SetTriggerSource", true, [] { return ::SetTriggerSource(0, 1); }, -1},
        Guard{"SetBufferSize", true, [] { return ::SetBufferSize(0); }, -1},
        Guard{"GetDeviceCapabilities", true,
              [] {
                const DeviceCapabilities* caps = nullptr;
                ::GetDeviceCapabilities(&caps);
                return int32_t{0};
              },
              0}),
    [](const testing::TestParamInfo<Guard>& info) { return info.param.name; });

}  // namespace
