// The capture host's exit codes, as --help and the README list them.
#pragma once

namespace capture {

enum ExitCode {
  kOk = 0,
  kBadOption = 2,
  kNoPlugin = 3,
  kNoDevice = 4,
  kTimedOut = 5,
  kNoOutput = 6,
  kDisconnected = 7,  // the plug-in lost the device (unplugged adapter)
  kNoSamples = 8,     // connected, but the device sent nothing
  // Interrupted: 130 after Ctrl-C (and on Windows after the console closed), 143 after SIGTERM.
};

}  // namespace capture
