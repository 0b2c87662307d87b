// A device the plug-in reads one request at a time (a Bus Pirate 5/5XL/6
// in its binary interface), as its log lines name it: the model at Connect
// ("Found a Bus Pirate 5 in its binary interface at port ...") and, about
// 3 s later, its readings a second ("Bus Pirate 5: 319 readings/s of IO0,
// ..."). Its readings, not the host's 5720 samples/s drawn through them,
// are the signal's real resolution in time, which the outputs must say.
#pragma once

#include <string>

namespace capture {

struct PolledDevice {
  std::string model;           // empty: not a polled device
  unsigned readingsPerSecond;  // 0: not measured yet
  int pin;
};

// Takes what one of the plug-in's lines says about a polled device; false
// (and `d` unchanged) for any other line.
bool TakePolledLine(const char* text, PolledDevice& d);

// "Bus Pirate 5, 319 readings/s of IO0 (drawn at the host's 5720 samples/s
// as straight lines between them)", or "…, readings/s not measured yet
// (…)"; empty for no polled device.
std::string DescribePolled(const PolledDevice& d);

}  // namespace capture
