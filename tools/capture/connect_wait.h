// The plug-in's Connect (the handshake takes up to about 1.7 s, and opening a
// port can hang) run so that Ctrl-C ends the run at once instead of after it.
#pragma once

#include "common/plugin_library.h"

namespace capture {

enum class ConnectEnd {
  kConnected,
  kFailed,
  // Interrupted before the device entered bitbang mode: Connect still runs
  // on its thread, so the program must end without unloading the plug-in.
  kAbandoned,
};

// Runs Connect on a thread of its own (the signals stay blocked there and on
// the receive thread it starts) and accepts interrupts on this one. An
// interrupt after the device entered bitbang mode waits for Connect to
// return, so the caller can return the device to its terminal mode.
ConnectEnd ConnectUnlessInterrupted(PluginLibrary& p);

}  // namespace capture
