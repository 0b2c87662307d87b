// voltlink-capture --live: the plug-in connected and running as in the
// host, its buffers shown in a web page that also sets its controls.
#pragma once

#include "common/plugin_library.h"
#include "options.h"

namespace capture::live {

// The port served unless --port says otherwise.
inline constexpr int kDefaultPort = 5720;

// Runs until Ctrl-C; the device is then stopped, returned to its terminal
// mode and the exit code is the interrupt's (130). Exit 4 when the device
// does not connect, 2 when the page cannot be served.
int RunLive(PluginLibrary& plugin, const Options& options);

}  // namespace capture::live
