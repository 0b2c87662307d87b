// The page's controls, applied through the plug-in's exports exactly as the
// host applies its own: a request is a JSON object such as
//   {"mode":"normal","edge":"falling","level":40,"buffer_size":2048}
//   {"action":"run"|"stop"|"single"|"trigger"|"connect"|"disconnect"}
//   {"rate":5720} (one the plug-in offers), {"reconnect":true}
// Every value is checked first (as the setters check theirs); a request with
// one bad value changes nothing and says which value and what is allowed.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/plugin_library.h"
#include "live/device_offer.h"
#include "live/live_feed.h"

namespace capture::live {

enum class Action { kRun, kStop, kSingle, kTrigger, kConnect, kDisconnect };

struct ControlRequest {
  std::optional<int> modeIndex, edge, levelPercent, bufferSize;
  std::optional<double> rate;
  std::optional<bool> reconnect;
  std::optional<Action> action;
};

// Empty when `body` is a usable request (filled into `request`), else the
// message for the page.
std::string ParseControl(const std::string& body, ControlRequest& request);

// What the terminal says when the device goes, comes back, or the tool ends.
using Say = std::function<void(const std::string&)>;

struct ControlReply {
  int status = 200;
  std::string json;  // {"ok":true,...} or {"error":"..."}
};

class Controls {
 public:
  Controls(PluginLibrary& plugin, LiveFeed& feed, DeviceOffer offer, Say say)
      : plugin_(plugin), feed_(feed), offer_(std::move(offer)), say_(std::move(say)) {}
  ControlReply Handle(const std::string& body);
  // Called every few tens of milliseconds: a device that went away is
  // connected again once it answers, when the page chose that.
  void Tick();
  bool Reconnecting() const { return reconnect_; }
  const DeviceOffer& Offer() const { return offer_; }

 private:
  std::string Apply(const ControlRequest& r);
  std::string ApplyAction(Action a);
  // Connect, then the page's settings again; "" or why it failed.
  std::string Connect();
  std::mutex lock_;  // one change at a time, as from the host's one UI thread
  PluginLibrary& plugin_;
  LiveFeed& feed_;
  const DeviceOffer offer_;
  Say say_;
  std::atomic<bool> reconnect_{false};
  // The mode Single replaced: Run goes back to it.
  std::optional<int> beforeSingle_;
  std::chrono::steady_clock::time_point lastTry_{};
  bool lost_ = false;  // the device went away and is not back
};

}  // namespace capture::live
