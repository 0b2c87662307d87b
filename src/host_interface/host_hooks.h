// The host's cookie and hooks as installed by SetCallbacks, and the
// forwarders through which the rest of the plug-in reaches them.
#pragma once

#include "host_interface/plugin_api.h"

namespace voltlink {

// Installs the five values; refuses (stores nothing, returns false) when any is zero.
bool InstallHostHooks(HostCookie cookie, LogHookFn log, ConnectHookFn connect, DataHookFn data,
                      TriggerHookFn trigger);

// Forwarders: each calls its host hook with the cookie, or nothing before
// SetCallbacks. ForwardLog cuts a line longer than 255 characters to fit
// (see FitLogLine).
void ForwardLog(const char* text);
void ForwardConnect(int32_t status, const char* text);
void ForwardData(const int16_t* samples, uint32_t byteCount);
void ForwardTrigger();

// A formatted line straight to the host's log hook (at most 255 characters).
void HostLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace voltlink
