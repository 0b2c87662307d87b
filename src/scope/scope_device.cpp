#include "scope/scope_device.h"

#include <cstdarg>

#include "platform/platform.h"
#include "host_records/log_line.h"

namespace voltlink {
namespace {
void InitParams(AcqParams& params) {
  params = AcqParams{};
  params.channelCount = 0;  // keeps the per-channel arrays out of every copy
  params.samplingPeriodIndex = 1;
  params.triggerMode = ToByte(TriggerMode::Auto);
  params.triggerType = ToByte(TriggerEdge::Rising);
  params.triggerLevel = 0;
  params.bufferSize = 4096;
}
}  // namespace

BusPirateScope::BusPirateScope() {
  InitParams(current);
  InitParams(upcoming);
  platform::DebugOutput("busPirateScope created");
}

BusPirateScope::~BusPirateScope() { Disconnect(); }

void BusPirateScope::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatLogLine(logHook, format, args);
  va_end(args);
}

}  // namespace voltlink
