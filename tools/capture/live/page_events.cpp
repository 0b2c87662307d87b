#include "live/page_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/host_indices.h"
#include "formats/output_formats.h"
#include "measurements.h"

namespace capture::live {
namespace {

// The downloads the page offers, one per format (both builds write every
// one): the link's id and /api/buffer.EXT's extension, and its label.
std::string DownloadsJson() {
  std::string j = "[";
  for (const OutputFormat& f : OutputFormats())
    j += std::string(j.size() > 1 ? "," : "") + "{\"name\":" + JsonText(f.name) +
         ",\"extension\":" + JsonText(f.extension) + ",\"what\":" + JsonText(f.what) + "}";
  return j + "]";
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string SettingsJson(const LiveSettings& s) {
  return std::string("{\"mode\":\"") + common::ModeName(s.modeIndex) + "\",\"edge\":\"" +
         common::EdgeName(s.edge) + "\",\"level\":" + std::to_string(s.levelPercent) +
         ",\"buffer_size\":" + std::to_string(s.bufferSize) +
         ",\"sample_rate\":" + Number(s.sampleRate) +
         ",\"running\":" + (s.running ? "true" : "false") + "}";
}

std::string MeasurementsJson(const Measurements& m) {
  std::string j = "{\"min\":" + Number(m.min_v) + ",\"max\":" + Number(m.max_v) +
                  ",\"vpp\":" + Number(m.vpp_v) + ",\"mean\":" + Number(m.mean_v) +
                  ",\"rms\":" + Number(m.rms_v) +
                  ",\"periodic\":" + (m.periodic ? "true" : "false");
  if (m.periodic)
    j += ",\"frequency\":" + Number(m.frequency_hz) + ",\"period\":" + Number(m.period_s) +
         ",\"periods\":" + std::to_string(m.periods) + ",\"duty\":" + Number(m.duty);
  return j + ",\"text\":" + JsonText(DescribeMeasurements(m)) + "}";
}

}  // namespace

std::string Base64(const void* data, size_t bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((bytes + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes; i += 3) {
    unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes) {
    unsigned v = p[i] << 16 | (i + 1 < bytes ? p[i + 1] << 8 : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Measurements MeasureBuffer(const LiveBuffer& b, size_t from, size_t to,
                           const Calibration& calibration) {
  to = std::min(to, b.samples.size());
  from = std::min(from, to);
  std::vector<double> volts(to - from);
  for (size_t i = 0; i < volts.size(); ++i) volts[i] = calibration.Volts(b.samples[from + i]);
  return Measure(volts, b.settings.sampleRate);
}

std::string MeasurementsOf(const LiveBuffer& b, size_t from, size_t to,
                           const Calibration& calibration) {
  return MeasurementsJson(MeasureBuffer(b, from, to, calibration));
}

std::string BufferEvent(const LiveBuffer& b, const Calibration& calibration) {
  // The page reads the counts as little-endian int16, which both builds are.
  std::string counts = Base64(b.samples.data(), b.samples.size() * sizeof(int16_t));
  char head[200];
  std::snprintf(head, sizeof head,
                "event: buffer\ndata: "
                "{\"number\":%llu,\"trigger_ms\":%.3f,\"complete_ms\":%.3f,\"at_edge\":%s,",
                static_cast<unsigned long long>(b.number), b.triggerEpochMs, b.completeEpochMs,
                b.atEdge ? "true" : "false");
  std::string e = head;
  e += "\"settings\":" + SettingsJson(b.settings);
  e += std::string(",\"follows\":") + (b.follows ? "true" : "false") + ",\"edges\":[";
  for (size_t i = 0; i < b.edges.size(); ++i) e += (i ? "," : "") + std::to_string(b.edges[i]);
  e += "],\"measurements\":" + MeasurementsOf(b, 0, b.samples.size(), calibration);
  e += ",\"counts\":\"" + counts + "\"}\n\n";
  return e;
}

std::string StatusEvent(const DeviceStatus& s, const Calibration& calibration, bool reconnect) {
  return "event: status\ndata: {\"connected\":" + std::string(s.connected ? "true" : "false") +
         ",\"reconnect\":" + (reconnect ? "true" : "false") +
         ",\"trigger_state\":" + JsonText(s.triggerState) + ",\"fill\":" + std::to_string(s.fill) +
         ",\"fill_of\":" + std::to_string(s.fillOf) +
         ",\"connect_text\":" + JsonText(s.connectText) + ",\"state\":" + JsonText(s.state) +
         ",\"silent_s\":" + Number(s.silentSeconds) + ",\"rate\":" + Number(s.rate) +
         ",\"buffers\":" + std::to_string(s.buffers) + ",\"settings\":" + SettingsJson(s.settings) +
         ",\"calibration\":{\"offset\":" + std::to_string(calibration.offset) +
         ",\"gain\":" + Number(calibration.gain) +
         ",\"volts_per_count\":" + Number(voltlink::kVoltsPerCount) +
         "},\"sample_rate\":" + Number(s.settings.sampleRate) +
         ",\"downloads\":" + DownloadsJson() + ",\"device\":" + JsonText(s.device) + "}\n\n";
}

std::string DeviceEvent(const std::string& offerJson) {
  return "event: device\ndata: " + offerJson + "\n\n";
}

std::string LogEvent(const std::string& line) {
  return "event: log\ndata: " + JsonText(line) + "\n\n";
}

std::string SkippedEvent(unsigned long long skipped) {
  return "event: skipped\ndata: " + std::to_string(skipped) + "\n\n";
}

}  // namespace capture::live
