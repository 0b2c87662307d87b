// The page's controls, applied through the plug-in's exports exactly as the
// host applies its own: a request is a JSON object such as
//   {"mode":"normal","edge":"falling","level":40,"buffer_size":2048}
//   {"action":"run"|"stop"|"single"|"trigger"}
// Every value is checked first (as the setters check theirs); a request with
// one bad value changes nothing and says which value and what is allowed.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/plugin_library.h"
#include "live/live_feed.h"

namespace capture::live {

enum class Action { kRun, kStop, kSingle, kTrigger };

struct ControlRequest {
  std::optional<int> modeIndex, edge, levelPercent, bufferSize;
  std::optional<Action> action;
};

// Empty when `body` is a usable request (filled into `request`), else the
// message for the page.
std::string ParseControl(const std::string& body, ControlRequest& request);

struct ControlReply {
  int status = 200;
  std::string json;  // {"ok":true,...} or {"error":"..."}
};

class Controls {
 public:
  Controls(PluginLibrary& plugin, LiveFeed& feed) : plugin_(plugin), feed_(feed) {}
  ControlReply Handle(const std::string& body);

 private:
  std::string Apply(const ControlRequest& r);
  std::mutex lock_;  // one change at a time, as from the host's one UI thread
  PluginLibrary& plugin_;
  LiveFeed& feed_;
};

}  // namespace capture::live
