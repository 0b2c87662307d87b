#include "live/controls.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "common/host_indices.h"
#include "live/page_events.h"

namespace capture::live {
namespace {

constexpr int kSingleMode = 2;

// A whole number in [lo, hi]; JSON numbers like 40.0 count, 40.5 does not.
bool WholeIn(const Json::Value& v, int lo, int hi, int& out) {
  if (!v.isNumeric() || v.isBool()) return false;
  double d = v.asDouble();
  if (d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) return false;
  out = static_cast<int>(d);
  return true;
}

std::string Shown(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

std::string ParseMember(const std::string& name, const Json::Value& v, ControlRequest& r) {
  int n = 0;
  if (name == "mode") {
    if (v.isString() && (n = common::ModeIndex(v.asString())) >= 0) return r.modeIndex = n, "";
    return "mode must be \"auto\", \"normal\", \"single\" or \"free-run\" (was " + Shown(v) + ")";
  }
  if (name == "edge") {
    if (v.isString() && (n = common::EdgeIndex(v.asString())) >= 0) return r.edge = n, "";
    return "edge must be \"rising\" or \"falling\" (was " + Shown(v) + ")";
  }
  if (name == "level") {
    if (WholeIn(v, -100, 100, n)) return r.levelPercent = n, "";
    return "level must be a whole number of percent from -100 to 100 (was " + Shown(v) + ")";
  }
  if (name == "buffer_size") {
    if (WholeIn(v, 1024, 32768, n) && common::BufferSizeIndex(n) >= 0) return r.bufferSize = n, "";
    return "buffer_size must be 1024, 2048, 4096, 8192, 16384 or 32768 samples (was " + Shown(v) +
           ")";
  }
  if (name == "action") {
    static const char* const kNames[] = {"run", "stop", "single", "trigger"};
    for (int i = 0; i < 4; ++i)
      if (v.isString() && v.asString() == kNames[i]) return r.action = static_cast<Action>(i), "";
    return "action must be \"run\", \"stop\", \"single\" or \"trigger\" (was " + Shown(v) + ")";
  }
  return "unknown control \"" + name + "\" (known: mode, edge, level, buffer_size, action)";
}

std::string Refused(const char* what, int32_t result) {
  return std::string("the plug-in refused ") + what + " (it returned " + std::to_string(result) +
         ")";
}

}  // namespace

std::string ParseControl(const std::string& body, ControlRequest& r) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
    return "the request is not JSON: " + errors.substr(0, errors.find('\n'));
  if (!root.isObject() || root.empty())
    return "the request must be a JSON object of controls, e.g. {\"level\": 40}";
  for (const std::string& name : root.getMemberNames())
    if (std::string error = ParseMember(name, root[name], r); !error.empty()) return error;
  return "";
}

ControlReply Controls::Handle(const std::string& body) {
  ControlRequest r;
  std::string error = ParseControl(body, r);
  if (error.empty()) error = Apply(r);
  ControlReply reply;
  if (!error.empty()) {
    reply.status = 400;
    reply.json = "{\"error\":" + JsonText(error) + "}";
  } else {
    reply.json = "{\"ok\":true}";
  }
  return reply;
}

namespace {

// In the host's order: the trigger settings first, then what starts or stops.
std::string ApplyRequest(PluginLibrary& p, LiveFeed& feed, const ControlRequest& r) {
  LiveSettings s = feed.Settings();
  int32_t got = 0;
  if (r.modeIndex && (got = p.SetTriggerMode(static_cast<uint32_t>(*r.modeIndex))) != 0)
    return Refused("the mode", got);
  if (r.modeIndex) feed.SetMode(*r.modeIndex);
  if (r.edge && (got = p.SetTriggerSource(0, static_cast<uint32_t>(*r.edge))) != 0)
    return Refused("the edge", got);
  if (r.levelPercent && (got = p.SetTriggerLevel(*r.levelPercent)) != 0)
    return Refused("the level", got);
  if (r.bufferSize &&
      (got = p.SetBufferSize(static_cast<uint32_t>(common::BufferSizeIndex(*r.bufferSize)))) != 0)
    return Refused("the buffer size", got);
  feed.SetUpcoming(r.edge.value_or(s.edge), r.levelPercent.value_or(s.levelPercent),
                   r.bufferSize.value_or(s.bufferSize));
  if (!r.action) return "";
  switch (*r.action) {
    case Action::kSingle:
      if ((got = p.SetTriggerMode(kSingleMode)) != 0) return Refused("single mode", got);
      feed.SetMode(kSingleMode);
      [[fallthrough]];
    case Action::kRun:
      if ((got = p.Run(1)) != 0) return Refused("run", got);
      feed.SetRunning(true);
      return "";
    case Action::kStop:
      if ((got = p.Run(0)) != 0) return Refused("stop", got);
      feed.SetRunning(false);
      return "";
    case Action::kTrigger:
      if ((got = p.ManualTrigger()) != 0) return Refused("the manual trigger", got);
      return "";
  }
  return "";
}

}  // namespace

std::string Controls::Apply(const ControlRequest& r) {
  std::lock_guard<std::mutex> guard(lock_);
  return ApplyRequest(plugin_, feed_, r);
}

}  // namespace capture::live
