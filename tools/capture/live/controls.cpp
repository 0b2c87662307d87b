#include "live/controls.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "capture_report.h"
#include "capture_session.h"
#include "common/host_indices.h"
#include "live/page_events.h"
#include "signal_scale.h"

namespace capture::live {
namespace {

using common::kSingleMode;
// A device that went away is tried again this often, when the page chose that.
constexpr auto kRetryEvery = std::chrono::seconds(1);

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
    if (WholeIn(v, kLevelMinPercent, kLevelMaxPercent, n)) return r.levelPercent = n, "";
    return "level must be a whole number of percent from " + std::to_string(kLevelMinPercent) +
           " to " + std::to_string(kLevelMaxPercent) + " (was " + Shown(v) + ")";
  }
  if (name == "rate") {
    if (v.isNumeric() && !v.isBool() && v.asDouble() > 0) return r.rate = v.asDouble(), "";
    return "rate must be a number of samples per second (was " + Shown(v) + ")";
  }
  if (name == "reconnect") {
    if (v.isBool()) return r.reconnect = v.asBool(), "";
    return "reconnect must be true or false (was " + Shown(v) + ")";
  }
  if (name == "buffer_size") {
    if (WholeIn(v, 1024, 32768, n) && common::BufferSizeIndex(n) >= 0) return r.bufferSize = n, "";
    return "buffer_size must be 1024, 2048, 4096, 8192, 16384 or 32768 samples (was " + Shown(v) +
           ")";
  }
  if (name == "action") {
    static const char* const kNames[] = {"run",     "stop",    "single",
                                         "trigger", "connect", "disconnect"};
    for (int i = 0; i < 6; ++i)
      if (v.isString() && v.asString() == kNames[i]) return r.action = static_cast<Action>(i), "";
    return "action must be \"run\", \"stop\", \"single\", \"trigger\", \"connect\" or "
           "\"disconnect\" (was " +
           Shown(v) + ")";
  }
  return "unknown control \"" + name +
         "\" (known: mode, edge, level, buffer_size, rate, reconnect, action)";
}

// JsonCpp's "* Line 1, Column 1\n  Syntax error: value, object or array
// expected.\n" as one line: where, and what was wrong there.
std::string ParserSaid(const std::string& errors) {
  std::string out;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find_first_not_of(" *");
    if (at == std::string::npos) continue;
    if (!out.empty()) out += ": ";
    out += line.substr(at);
    if (out.size() > 160) break;
  }
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? "nothing could be read" : out;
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
    return "the request is not JSON (" + ParserSaid(errors) +
           "): send one object, e.g. {\"level\": 40}";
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

// In the host's order: the trigger settings first, then what starts or stops.
std::string Controls::Apply(const ControlRequest& r) {
  std::lock_guard<std::mutex> guard(lock_);
  PluginLibrary& p = plugin_;
  LiveSettings s = feed_.Settings();
  if (r.reconnect) reconnect_ = *r.reconnect;
  int rateIndex = -1;
  if (r.rate && (rateIndex = offer_.IndexOfRate(*r.rate)) < 0) {
    std::string offered;
    for (double each : offer_.rates)
      offered += (offered.empty() ? "" : ", ") + std::to_string(static_cast<long>(each + 0.5));
    return "the plug-in offers " + offered + " samples/s, not " + std::to_string(*r.rate);
  }
  // The mode and level the request leaves, checked as the command line checks its own.
  int mode = r.modeIndex.value_or(s.modeIndex);
  if (r.action == Action::kSingle) mode = kSingleMode;
  if (r.action == Action::kRun && mode == kSingleMode && beforeSingle_) mode = *beforeSingle_;
  const int level = r.levelPercent.value_or(s.levelPercent);
  if (std::string no = UncrossableLevel(
          mode, level, feed_.Cal().Volts(LevelCounts(level)), "",
          "set a level between " + std::to_string(kLevelCrossableMin) + " and " +
              std::to_string(kLevelCrossableMax) + ", or the mode auto or free-run");
      !no.empty())
    return no;
  int32_t got = 0;
  if (r.modeIndex && (got = p.SetTriggerMode(static_cast<uint32_t>(*r.modeIndex))) != 0)
    return Refused("the mode", got);
  if (r.modeIndex) feed_.SetMode(*r.modeIndex), beforeSingle_.reset();
  if (r.edge && (got = p.SetTriggerSource(0, static_cast<uint32_t>(*r.edge))) != 0)
    return Refused("the edge", got);
  if (r.levelPercent && (got = p.SetTriggerLevel(*r.levelPercent)) != 0)
    return Refused("the level", got);
  if (r.bufferSize &&
      (got = p.SetBufferSize(static_cast<uint32_t>(common::BufferSizeIndex(*r.bufferSize)))) != 0)
    return Refused("the buffer size", got);
  if (rateIndex >= 0 && (got = p.SetSamplingPeriod(rateIndex)) != 0)
    return Refused("the sample rate", got);
  const bool newRate =
      rateIndex >= 0 && offer_.rates[static_cast<size_t>(rateIndex)] != s.sampleRate;
  if (rateIndex >= 0) feed_.SetRate(offer_.rates[static_cast<size_t>(rateIndex)]);
  feed_.SetUpcoming(r.edge.value_or(s.edge), r.levelPercent.value_or(s.levelPercent),
                    r.bufferSize.value_or(s.bufferSize));
  // The plug-in takes a sampling period at Connect (a v3's link changes
  // speed there): a connected device is connected again at the new one.
  if (newRate && !feed_.Closed() && !lost_)
    if (std::string no = Connect(); !no.empty()) return no;
  return r.action ? ApplyAction(*r.action) : "";
}

std::string Controls::ApplyAction(Action a) {
  PluginLibrary& p = plugin_;
  int32_t got = 0;
  const int mode = feed_.Settings().modeIndex;
  switch (a) {
    case Action::kSingle:
      if ((got = p.SetTriggerMode(kSingleMode)) != 0) return Refused("single mode", got);
      if (mode != kSingleMode) beforeSingle_ = mode;
      feed_.SetMode(kSingleMode);
      break;
    case Action::kRun:
      // Run after Single runs the mode Single replaced.
      if (mode == kSingleMode && beforeSingle_) {
        if ((got = p.SetTriggerMode(static_cast<uint32_t>(*beforeSingle_))) != 0)
          return Refused("the mode", got);
        feed_.SetMode(*beforeSingle_);
        beforeSingle_.reset();
      }
      break;
    case Action::kStop:
      if ((got = p.Run(0)) != 0) return Refused("stop", got);
      feed_.SetRunning(false);
      return "";
    case Action::kTrigger:
      if ((got = p.ManualTrigger()) != 0) return Refused("the manual trigger", got);
      return "";
    case Action::kConnect: return Connect();
    case Action::kDisconnect:
      p.Run(0);
      p.Disconnect();
      feed_.SetClosed(true);
      say_(lost_ ? "disconnected from the page (the device had gone away: nothing was sent to it)"
                 : "disconnected from the page; the device is back in its terminal mode");
      lost_ = false;
      return "";
  }
  if ((got = p.Run(1)) != 0) return Refused("run", got);
  feed_.SetRunning(true);
  return "";
}

std::string Controls::Connect() {
  PluginLibrary& p = plugin_;
  // The plug-in's receive thread ended with the device: its port is closed
  // and opened again.
  p.Disconnect();
  if (int index = offer_.IndexOfRate(feed_.Settings().sampleRate); index >= 0)
    p.SetSamplingPeriod(index);
  if (p.Connect() != 0) {
    if (!lost_) feed_.SetClosed(true);  // a lost device stays "disconnected" while it is tried
    return "the device did not answer: " + CaptureSession::Get().ConnectText();
  }
  feed_.SetClosed(false);
  LiveSettings s = feed_.Settings();
  p.SetTriggerMode(static_cast<uint32_t>(s.modeIndex));
  p.SetTriggerSource(0, static_cast<uint32_t>(s.edge));
  p.SetTriggerLevel(s.levelPercent);
  p.SetBufferSize(static_cast<uint32_t>(common::BufferSizeIndex(s.bufferSize)));
  if (s.running) p.Run(1);
  say_(std::string(lost_ ? "connected again: " : "connected: ") +
       CaptureSession::Get().ConnectText());
  lost_ = false;
  return "";
}

void Controls::Tick() {
  std::lock_guard<std::mutex> guard(lock_);
  // Cheap, as it runs twenty times a second: the plug-in's line alone tells.
  const bool gone = CaptureSession::Get().State() == DeviceState::kDisconnected && !feed_.Closed();
  if (gone && !lost_) {
    lost_ = true;
    say_("the device went away (plug-in: " + CaptureSession::Get().StateLine() + "); " +
         (reconnect_ ? "connecting again once it answers"
                     : "press Connect in the page once it is back, or choose 'reconnect by "
                       "itself' there"));
  }
  const auto now = std::chrono::steady_clock::now();
  if (!lost_ || !reconnect_ || now - lastTry_ < kRetryEvery) return;
  lastTry_ = now;
  Connect();
}

}  // namespace capture::live
