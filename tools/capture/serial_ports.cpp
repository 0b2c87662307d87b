// The plug-in's own listing (the one its "Serial ports on this machine"
// line shows), so --scan names the same ports in the same order.
#include "serial_ports.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace capture {
namespace {

// "COM12" gives 12; a device path 0.
int ComNumber(const std::string& name) {
  if (name.compare(0, 3, "COM") != 0) return 0;
  return std::atoi(name.c_str() + 3);
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts() {
  std::vector<SerialPortEntry> ports;
  for (const std::string& name : platform::ListSerialPorts()) {
    const int n = ComNumber(name);
    std::string device = name;
    if (n > 0) {
      // Natively a COM number leads to a device file; on Win32 the OS opens
      // the name itself, shown as the user writes it.
      const std::string full = "\\\\.\\" + name;
      std::string path = platform::SerialPortDevice(full.c_str());
      if (!path.empty() && path != full) device = path;
    }
    ports.push_back({name, device, n});
  }
  return ports;
}

}  // namespace capture
