// A polled device (a Bus Pirate 5/5XL/6) as the plug-in's lines name it:
// the model at Connect, the readings a second later; and the live page's
// status that carries both.
#include "polled_device.h"

#include <gtest/gtest.h>

#include "capture_session.h"
#include "live/live_feed.h"
#include "live/page_events.h"

namespace capture {
namespace {

struct LineCase {
  const char* line;
  bool taken;
  const char* model;
  unsigned readings;
  int pin;
};

// The plug-in's own lines, and look-alikes that are not about a polled device.
const LineCase kLines[] = {
    {"Found a Bus Pirate 5 in its binary interface at port /dev/pts/3: reading IO0 (now 1650 mV), "
     "one request at a time",
     true, "Bus Pirate 5", 0, -1},
    {"Found a Bus Pirate 5XL in its binary interface at port \\\\.\\COM7: reading IO3 (now 0 mV), "
     "one request at a time",
     true, "Bus Pirate 5XL", 0, -1},
    {"Bus Pirate 6: 319 readings/s of IO2, shown at 5720 samples/s: signals up to about 31 Hz are "
     "shown faithfully",
     true, "Bus Pirate 6", 319, 2},
    {"Entered bitbang mode!", false, "", 0, -1},
    {"Found a port", false, "", 0, -1},
    {"Device sample rate measured at 6400 samples/s, not 5720: the time axis is off by 11.9 %",
     false, "", 0, -1},
    {"Bus Pirate 5: many readings/s of IO0", false, "", 0, -1},
};

TEST(PolledDevice, TheModelAndItsReadingsFromThePluginsLines) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.line);
    PolledDevice d{"before", 7, 1};
    EXPECT_EQ(TakePolledLine(c.line, d), c.taken);
    if (!c.taken) {
      EXPECT_EQ(d.model, "before");
      continue;
    }
    EXPECT_EQ(d.model, c.model);
    EXPECT_EQ(d.readingsPerSecond, c.readings);
    if (c.readings) {
      EXPECT_EQ(d.pin, c.pin);
    }
  }
}

// What the live page's status says of the device: the model and its
// readings/s for a polled one, once known; nothing for a streaming one
// (a later Connect forgets an earlier device).
TEST(PolledDevice, TheLivePagesStatusNamesIt) {
  const struct {
    const char* what;
    std::vector<const char*> lines;
    const char* device;
  } cases[] = {
      {"a Bus Pirate 5 at Connect",
       {"Found a Bus Pirate 5 in its binary interface at port p: reading IO0 (now 1 mV), one "
        "request at a time"},
       "Bus Pirate 5, readings/s not measured yet"},
      {"and its readings/s",
       {"Found a Bus Pirate 5 in its binary interface at port p: reading IO0 (now 1 mV), one "
        "request at a time",
        "Bus Pirate 5: 319 readings/s of IO0, shown at 5720 samples/s: signals up to about 31 Hz "
        "are shown faithfully"},
       "Bus Pirate 5, 319 readings/s of IO0 (drawn at the host's 5720 samples/s"},
      {"a v3", {"Entered bitbang mode!"}, "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    live::LiveFeed::OnConnect(0, kConnectConnected, "connected");
    for (const char* line : c.lines) live::LiveFeed::OnLog(0, line);
    const std::string event =
        live::StatusEvent(live::LiveFeed::Get().Status(), live::LiveFeed::Get().Cal(), false);
    const std::string device = std::string("\"device\":\"") + c.device;
    EXPECT_NE(event.find(device), std::string::npos) << event;
  }
}

}  // namespace
}  // namespace capture
