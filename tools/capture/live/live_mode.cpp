#include "live/live_mode.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "acquisition.h"
#include "capture_report.h"
#include "exit_codes.h"
#include "interrupt.h"
#include "live/controls.h"
#include "live/device_offer.h"
#include "live/frame_hub.h"
#include "live/live_feed.h"
#include "live/live_server.h"
#include "live/open_browser.h"
#include "live/page_events.h"
#include "live/request_guard.h"

namespace capture::live {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

LiveSettings SettingsOf(const CaptureInfo& info) {
  LiveSettings s;
  s.modeIndex = info.modeIndex;
  s.edge = info.edge;
  s.levelPercent = info.levelPercent;
  s.bufferSize = info.bufferSize;
  s.running = true;
  return s;
}

std::string EndingLine(const std::string& state) {
  if (state == "disconnected")
    return "the device had gone away, so nothing could return it to its terminal mode (unplug "
           "it and plug it in again if it does not answer)";
  if (state == "closed") return "the device was disconnected from the page before";
  return "the device is back in its terminal mode";
}

void InstallHooks(PluginLibrary& p) {
  p.SetCallbacks(1, LiveFeed::OnLog, LiveFeed::OnConnect, LiveFeed::OnData, LiveFeed::OnTrigger);
}

}  // namespace

int RunLive(PluginLibrary& p, const Options& o) {
  if (!o.listen.empty() && !IsIpv4(o.listen)) {
    std::fprintf(
        stderr,
        "voltlink-capture: bad value for --listen: '%s' (an IPv4 address such as 127.0.0.1, "
        "or 0.0.0.0 for every address)\n",
        o.listen.c_str());
    return kBadOption;
  }
  // The host's opening sequence and the .cfg's values, the options over them.
  CaptureInfo info = Prepare(p, o);
  DeviceOffer offer = ReadOffer(p);
  FrameHub hub;
  RecentBuffers recent;
  LiveFeed& feed = LiveFeed::Get();
  const Calibration calibration = info.calibration;
  LiveSettings settings = SettingsOf(info);
  settings.sampleRate = offer.Rate(offer.rateIndex);
  feed.Start(
      calibration, settings,
      [&hub, &recent, calibration](std::shared_ptr<const LiveBuffer> b) {
        hub.PublishBuffer(std::make_shared<const std::string>(BufferEvent(*b, calibration)));
        recent.Add(std::move(b));
      },
      [&hub](const std::string& line) { hub.PublishLine(line); });
  InstallHooks(p);
  Controls controls(p, feed, offer, [](const std::string& line) {
    std::fprintf(stderr, "voltlink-capture: %s\n", line.c_str());
  });
  LiveServer server(hub, controls, feed, recent);
  server.NameDevice(o.device);
  std::string error;
  const std::string listen = o.listen.empty() ? "127.0.0.1" : o.listen;
  if (!server.Start(listen, o.livePort < 0 ? kDefaultPort : o.livePort, error)) {
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    feed.Stop();
    return kBadOption;
  }
  int connected = p.Connect();
  AcceptInterrupts();
  if (connected != 0) {
    ReportConnectFailure(o);
    p.Disconnect();
    server.Stop();
    feed.Stop();
    return kNoDevice;
  }
  Apply(p, info);
  p.Run(1);
  const std::string url = "http://" + (listen == "0.0.0.0" ? std::string("127.0.0.1") : listen) +
                          ":" + std::to_string(server.Port()) + "/";
  std::fprintf(stderr, "voltlink-capture: %s, port %s\n", Describe(info).c_str(),
               (o.device.empty() ? CaptureSession::Get().PortName() : o.device).c_str());
  std::printf("live scope: %s (Ctrl-C ends it)\n", url.c_str());
  std::fflush(stdout);
  if (!o.noBrowser && !OpenInBrowser(url))
    std::fprintf(stderr, "voltlink-capture: open %s in a browser to see the scope\n", url.c_str());
  while (!Interrupted()) {
    std::this_thread::sleep_for(kPoll);
    controls.Tick();
  }
  // Said as it is: only a device still connected is returned to its terminal mode.
  const std::string state = feed.Status().state;
  p.Run(0);
  p.Disconnect();
  server.Stop();
  feed.Stop();
  std::fprintf(stderr, "voltlink-capture: stopped; %s\n", EndingLine(state).c_str());
  CleanupDone();
  return InterruptExitCode();
}

}  // namespace capture::live
