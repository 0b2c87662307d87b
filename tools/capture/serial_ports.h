// --scan: the serial ports present on this machine, as the plug-in would
// name or reach them.
#pragma once

#include <string>
#include <vector>

namespace capture {

struct SerialPortEntry {
  std::string name;    // what the user sets or passes: COM3, /dev/ttyUSB0
  std::string device;  // native: the path to open; Win32: same as name
  int comNumber = 0;   // the .cfg's ComPortNumber for it; 0 when it has none
};

std::vector<SerialPortEntry> ListSerialPorts();

}  // namespace capture
