#include "bp5_device.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host_records/volts_scale.h"
#include "protocol/cobs.h"

namespace emulator {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kTimeoutS = bpio::kRequestTimeoutMs / 1000.0;
// The firmware's converter: 12 bits behind a 1:2 divider at 3.3 V; it
// reports mV = 6600 * raw / 4096, rounded down.
constexpr int kRawMax = 4095;
constexpr double kRawSteps = 4096.0;
// The signal's time base: fine enough that a request sees the signal at
// its own moment.
constexpr double kSignalTicksPerS = 1e6;
// A reply left in the device reaches a host that opened the port at its
// next USB frame, and never before the host's open (and purge) are done.
constexpr double kOpenSettleS = 0.001;

// The StatusRequestTypes values (bpio.fbs).
constexpr int kQueryAll = 0;
constexpr int kQueryVersion = 1;
constexpr int kQueryMode = 2;
constexpr int kQueryAdc = 5;

const char* query_name(int q) {
  static const char* const kNames[] = {"All", "Version", "Mode", "Pullup", "PSU",
                                       "ADC", "IO",      "Disk", "LED"};
  return q >= 0 && q < 9 ? kNames[q] : "unknown";
}

}  // namespace

Bp5Device::Bp5Device(const Bp5Config& config, Sink log) : config_(config), log_(std::move(log)) {
  if (config_.stale_reply) {
    bpio::StatusFields fields;
    fields.adc = true;
    fields.adc_mv = sweep(0.0);
    const std::vector<uint8_t> bytes = bpio::BuildStatusReply(fields);
    const std::vector<uint8_t> frame = cobs::EncodeFrame(bytes.data(), bytes.size());
    out_.push_back({0.0, std::string(frame.begin(), frame.end())});
  }
}

double Bp5Device::frame_after(double t) const {
  if (config_.usb_frame_s <= 0.0) return t;
  // A time on a frame's start belongs to that frame (the tolerance keeps a
  // boundary computed in floating point from landing a frame early).
  return (std::floor(t / config_.usb_frame_s + 1e-6) + 1.0) * config_.usb_frame_s;
}

void Bp5Device::host_wrote(const uint8_t* data, size_t size, double now) {
  if (crashed_ || size == 0) return;
  incoming_.emplace_back(now, std::string(reinterpret_cast<const char*>(data), size));
}

void Bp5Device::host_opened(double now) {
  open_ = true;
  const double earliest = now + std::max(config_.usb_frame_s, kOpenSettleS);
  for (Outgoing& o : out_) o.due = std::max(o.due, earliest);
  if (!out_.empty())
    log_("stale", std::to_string(out_.size()) + " unread frame(s) wait for the host");
}

void Bp5Device::host_closed(double) {
  open_ = false;
  hold_noted_ = false;
}

// The firmware reads when it is not answering: the bytes in its FIFO, or,
// with a frame begun and nothing more come, the end of its 500 ms wait.
double Bp5Device::firmware_next() const {
  if (crashed_) return kNever;
  double t = fifo_.empty() ? kNever : fifo_since_;
  if (reading_) t = std::min(t, read_start_ + kTimeoutS);
  return t == kNever ? kNever : std::max(t, busy_until_);
}

void Bp5Device::advance(double now) {
  for (;;) {
    const double delivery = incoming_.empty() ? kNever : frame_after(incoming_.front().first);
    const double firmware = firmware_next();
    if (std::min(delivery, firmware) > now) return;
    if (delivery <= firmware) {
      // One USB frame brings everything the host wrote before it.
      while (!incoming_.empty() && frame_after(incoming_.front().first) <= delivery) {
        if (fifo_.empty()) fifo_since_ = delivery;
        if (!crashed_) fifo_ += incoming_.front().second;
        incoming_.pop_front();
      }
    } else {
      firmware_step(firmware);
    }
  }
}

// One pass of the firmware's read loop (bpio.c, dirtyproto_mode).
void Bp5Device::firmware_step(double t) {
  if (!fifo_.empty()) {
    if (!reading_) {
      reading_ = true;
      read_start_ = t;
      frame_.clear();
    }
    // A read takes what fits the buffer; the rest waits for the next one.
    const size_t take = std::min(fifo_.size(), bpio::kMaxFrameBytes - frame_.size());
    const std::string chunk = fifo_.substr(0, take);
    fifo_.erase(0, take);
    fifo_since_ = t;
    const size_t zero = chunk.find('\0');
    if (zero != std::string::npos) {
      frame_.insert(frame_.end(), chunk.begin(), chunk.begin() + static_cast<long>(zero));
      reading_ = false;
      // The firmware stops at the first delimiter and drops the rest of the read.
      if (zero + 1 < chunk.size())
        log_("lost",
             std::to_string(chunk.size() - zero - 1) +
                 " bytes after a frame's end in the same read are lost: one frame per write");
      handle_frame(frame_, t);
      return;
    }
    frame_.insert(frame_.end(), chunk.begin(), chunk.end());
    if (frame_.size() >= bpio::kMaxFrameBytes) {
      reading_ = false;
      error(bpio::kErrorOverflow, t);
      return;
    }
    if (t - read_start_ <= kTimeoutS) return;
  }
  if (reading_) {
    reading_ = false;
    error(bpio::kErrorTimeout, t);
  }
}

void Bp5Device::handle_frame(const std::vector<uint8_t>& frame, double t) {
  std::vector<uint8_t> decoded;
  if (!cobs::Decode(frame.data(), frame.size(), &decoded)) return error(bpio::kErrorCobsDecode, t);
  bpio::Request request;
  std::string problem;
  if (!bpio::ReadRequest(decoded.data(), decoded.size(), &request, &problem)) {
    log_("request", "refused: " + problem);
    return error(bpio::kErrorInvalid, t);
  }
  if (request.version_major != bpio::kVersionMajor) return error(bpio::kErrorVersion, t);
  if (request.minimum_version_minor > bpio::kMinimumVersionMinor)
    return error(bpio::kErrorMinorVersion, t);
  // The firmware's check of the contents type is inverted (bpio.c:880):
  // none, or one past its table, is called through a bad pointer.
  if (request.contents_type == 0)
    return crash("a request without contents: the firmware calls its empty handler slot");
  if (request.contents_type > 3)
    return crash("a request of contents type " + std::to_string(request.contents_type) +
                 ": the firmware calls past its handler table");
  if (request.contents_type == 1) return handle_status(request, t);
  handle_other(request, t);
}

void Bp5Device::handle_status(const bpio::Request& request, double t) {
  bpio::StatusFields fields;
  if (!request.has_contents) {
    fields.error = bpio::kErrorStatusNull;
    return reply(bpio::BuildStatusReply(fields), t, config_.quick_s, "status error");
  }
  std::vector<int> queries;
  if (!request.has_query) {
    log_("unsafe",
         "a status request without a query asks for everything, the pin labels too "
         "(in HiZ the firmware reads a NULL label, bpio.c:267)");
    queries.push_back(kQueryAll);
  }
  for (uint8_t q : request.query) queries.push_back(static_cast<int8_t>(q));
  for (int q : queries) {
    if (q < 0 || q >= 32) {
      log_("unsafe", "query " + std::to_string(q) + " shifts past the firmware's 32 flag bits");
    } else if (q == kQueryAll || q == kQueryMode) {
      log_("unsafe", std::string("query ") + query_name(q) +
                         " reads the pin labels (a NULL label in HiZ, bpio.c:267)");
    } else if (q != kQueryVersion && q != kQueryAdc) {
      log_("unsafe", std::string("query ") + query_name(q) + " asks for more than the ADC");
    }
    fields.adc = fields.adc || q == kQueryAll || q == kQueryAdc;
    fields.version = fields.version || q == kQueryAll || q == kQueryVersion;
  }
  if (fields.version) {
    fields.hardware_major = config_.hardware_major;
    fields.hardware_minor = config_.hardware_minor;
    fields.firmware_git_hash = "voltlink-emulator";
    fields.firmware_date = "emulated";
  }
  if (!fields.adc) return reply(bpio::BuildStatusReply(fields), t, config_.quick_s, "status");

  const uint64_t n = ++requests_;
  if (config_.error_at.count(n)) {
    // As if the request had been damaged on its way: refused at once.
    log_("fault", "error-at " + std::to_string(n));
    return error(bpio::kErrorInvalid, t);
  }
  fields.adc_mv = sweep(t);
  const std::vector<uint8_t> bytes = bpio::BuildStatusReply(fields);
  std::vector<uint8_t> frame = cobs::EncodeFrame(bytes.data(), bytes.size());
  if (config_.cut_at.count(n)) {
    // Half of the frame, then its end: whatever a reader makes of it, it
    // is not a whole reply.
    log_("fault", "cut-at " + std::to_string(n));
    frame.resize(frame.size() / 2);
    frame.push_back(cobs::kDelimiter);
  }
  send(frame, t, config_.service_s, fields.version ? "status version adc" : "status adc");
}

void Bp5Device::handle_other(const bpio::Request& request, double t) {
  if (request.contents_type == 2) {
    log_("unsafe", "a configuration request: it changes the device's mode, power supply or pins");
    return reply(
        bpio::BuildOtherReply(2, request.has_contents ? "" : "Configuration request is NULL"), t,
        config_.quick_s, "configuration");
  }
  if (!request.has_contents) {
    log_("unsafe", "a data request without its table: the firmware gives no reply at all");
    return;
  }
  log_("unsafe", "a data request: in HiZ the firmware has no transaction to run");
  reply(bpio::BuildOtherReply(3, "Protocol request failed"), t, config_.quick_s, "data error");
}

void Bp5Device::reply(const std::vector<uint8_t>& flatbuffer, double t, double service,
                      const std::string& what) {
  send(cobs::EncodeFrame(flatbuffer.data(), flatbuffer.size()), t, service, what);
}

// The firmware is busy until the frame is written; the host has it at the
// next USB frame after that.
void Bp5Device::send(const std::vector<uint8_t>& frame, double t, double service,
                     const std::string& what) {
  busy_until_ = t + service;
  out_.push_back({frame_after(busy_until_), std::string(frame.begin(), frame.end())});
  ++replies_;
  log_("reply", what + " (" + std::to_string(frame.size()) + " bytes)");
}

void Bp5Device::error(const char* text, double t) {
  ++errors_;
  reply(bpio::BuildErrorReply(text), t, config_.quick_s, std::string("error ") + text);
}

void Bp5Device::crash(const std::string& why) {
  crashed_ = true;
  incoming_.clear();
  fifo_.clear();
  log_("crash", why + "; the device answers nothing more");
}

std::array<uint32_t, bpio::kPinCount> Bp5Device::sweep(double t) const {
  std::array<uint32_t, bpio::kPinCount> mv{};
  for (int pin = 0; pin < bpio::kPinCount; ++pin) {
    double level = config_.steady_mv[pin];
    if (pin == config_.pin) {
      const auto tick = static_cast<uint64_t>(std::llround(std::max(t, 0.0) * kSignalTicksPerS));
      level = config_.signal.value_at(tick, kSignalTicksPerS) * voltlink::kVoltsPerCount * 1000.0;
    }
    const long raw =
        std::clamp<long>(std::lround(level * kRawSteps / bpio::kAdcFullScaleMv), 0, kRawMax);
    mv[pin] = static_cast<uint32_t>(bpio::kAdcFullScaleMv * raw / 4096);
  }
  return mv;
}

std::string Bp5Device::take_due(double now) {
  if (!open_ && !out_.empty() && out_.front().due <= now && !hold_noted_) {
    hold_noted_ = true;
    log_("stale", "a reply waits in the device for the host's next open");
  }
  std::string bytes;
  while (open_ && !out_.empty() && out_.front().due <= now) {
    bytes += out_.front().bytes;
    out_.pop_front();
  }
  return bytes;
}

double Bp5Device::next_event() const {
  double t = firmware_next();
  if (!incoming_.empty()) t = std::min(t, frame_after(incoming_.front().first));
  if (open_ && !out_.empty()) t = std::min(t, out_.front().due);
  return t == kNever ? -1.0 : t;
}

}  // namespace emulator
