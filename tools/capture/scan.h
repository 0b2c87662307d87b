// --scan and --probe: which serial ports there are, and which of them
// answer the plug-in's handshake as a Bus Pirate.
#pragma once

#include "options.h"

namespace capture {

// Prints the ports (and with --probe the answer of each); the exit code.
int Scan(const Options& o);

}  // namespace capture
