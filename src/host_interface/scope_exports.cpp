// Exports that concern acquisition: check and translate the host's
// arguments, obtain the scope, forward.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "host_interface/api.h"
#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"
#include "host_records/volts_scale.h"
#include "scope/scope_device.h"

namespace voltlink::api {
namespace {
BusPirateScope* Scope() { return BusPirateScope::Instance(); }
}  // namespace

void SetCallbacks(HostCookie cookie, LogHookFn lpLog, ConnectHookFn lpConnect, DataHookFn lpData,
                  TriggerHookFn lpTrigger) {
  // A host that passes a zero among the five gets nothing installed: its
  // earlier hooks (if any) stay, and no half-installed set can be called.
  if (!InstallHostHooks(cookie, lpLog, lpConnect, lpData, lpTrigger)) return;
  char line[64];
  snprintf(line, sizeof line, "voltlink.dll (built %s, %s) loaded!", __DATE__, __TIME__);
  ForwardLog(line);
  BusPirateScope* scope = Scope();
  if (scope) {
    scope->connectHook = ForwardConnect;
    scope->logHook = ForwardLog;
    scope->dataHook = ForwardData;
    scope->triggerHook = ForwardTrigger;
  }
  ForwardLog("Callbacks set");
}

int32_t Connect() {
  BusPirateScope* scope = Scope();
  if (scope) return scope->Connect();
  // Even this failure reaches the host, so it does not keep showing an old state.
  ForwardConnect(kConnectFailed,
                 "Could not connect: out of memory; close other programs and "
                 "Connect again");
  return 1;
}

int32_t Disconnect() {
  BusPirateScope* scope = Scope();
  return scope ? scope->Disconnect() : 0;
}

int32_t Run(uint32_t value) {
  BusPirateScope* scope = Scope();
  return scope ? scope->Run(static_cast<uint8_t>(value & 0xFF)) : kNoScope;
}

int32_t ManualTrigger() {
  BusPirateScope* scope = Scope();
  return scope ? scope->ManualTrigger() : kNoScope;
}

int32_t SetTriggerMode(uint32_t index) {
  if (index >= std::size(kTriggerModes)) return -1;
  BusPirateScope* scope = Scope();
  return scope ? scope->SetTriggerMode(TriggerModeForHostIndex(index)) : kNoScope;
}

int32_t SetTriggerLevel(int32_t level) {
  BusPirateScope* scope = Scope();
  return scope ? scope->SetTriggerLevel(LevelCounts(level)) : kNoScope;
}

int32_t SetTriggerSource(int32_t source, uint32_t index) {
  if (source != 0 || index >= std::size(kTriggerTypes)) return -1;
  BusPirateScope* scope = Scope();
  return scope ? scope->SetTriggerType(TriggerEdgeForHostIndex(index)) : kNoScope;
}

int32_t SetBufferSize(uint32_t index) {
  if (index >= std::size(kBufferSizes)) {
    HostLogf("Buffer size id = %d, out of range!", static_cast<int32_t>(index));
    return -1;
  }
  BusPirateScope* scope = Scope();
  return scope ? scope->SetBufferSize(kBufferSizes[index]) : kNoScope;
}

}  // namespace voltlink::api
