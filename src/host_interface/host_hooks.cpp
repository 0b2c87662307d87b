#include "host_interface/host_hooks.h"

#include <atomic>
#include <cstdarg>

#include "host_records/log_line.h"

namespace voltlink {
namespace {

// Written by SetCallbacks on the host's thread, read by the receive thread:
// atomics keep a late second SetCallbacks from tearing a hook pointer.
struct HostHooks {
  std::atomic<HostCookie> cookie{0};
  std::atomic<LogHookFn> lpLog{nullptr};
  std::atomic<ConnectHookFn> lpConnect{nullptr};
  std::atomic<DataHookFn> lpData{nullptr};
  std::atomic<TriggerHookFn> lpTrigger{nullptr};
};

HostHooks hooks;

}  // namespace

bool InstallHostHooks(HostCookie cookie, LogHookFn log, ConnectHookFn connect, DataHookFn data,
                      TriggerHookFn trigger) {
  if (!(cookie && log && connect && data && trigger)) return false;
  hooks.cookie = cookie;
  hooks.lpLog = log;
  hooks.lpConnect = connect;
  hooks.lpData = data;
  hooks.lpTrigger = trigger;
  return true;
}

// The one door to the host's log: whatever the caller built, the host
// gets a line its buffer holds.
void ForwardLog(const char* text) {
  LogHookFn fn = hooks.lpLog;
  if (!fn) return;
  LogLineBuffer fitted;
  fn(hooks.cookie, FitLogLine(text, fitted));
}

void ForwardConnect(int32_t status, const char* text) {
  if (ConnectHookFn fn = hooks.lpConnect) fn(hooks.cookie, status, text);
}

void ForwardData(const int16_t* samples, uint32_t byteCount) {
  if (DataHookFn fn = hooks.lpData) fn(hooks.cookie, samples, byteCount);
}

void ForwardTrigger() {
  if (TriggerHookFn fn = hooks.lpTrigger) fn(hooks.cookie);
}

void HostLogf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatLogLine(ForwardLog, format, args);
  va_end(args);
}

}  // namespace voltlink
