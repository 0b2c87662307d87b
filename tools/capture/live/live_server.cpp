#include "live/live_server.h"

// Sockets are waited on with select(), which every Windows has; the pool is
// sized for the pages that may stream at once plus the short requests.
#define CPPHTTPLIB_THREAD_POOL_COUNT 16
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture_info.h"
#include "capture_session.h"
#include "formats/output_formats.h"
#include "live/device_offer.h"
#include "live/live_assets.h"
#include "live/page_events.h"
#include "measurements.h"

namespace capture::live {
namespace {

constexpr size_t kKeptBuffers = 8;
// A page's connection wakes this often with nothing new, to send the status.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
constexpr auto kStatusEvery = std::chrono::milliseconds(250);
// What the system may hold for a page that does not read: with the
// system's own (megabytes) a stalled page would be shown a backlog minutes
// old instead of skipping to the newest buffer. A page stalled this long is
// dropped (its browser reconnects); Ctrl-C waits at most this long for it.
constexpr int kSendBufferBytes = 32 * 1024;
constexpr int kStalledPageSeconds = 5;

// The library's own options let a second server share the port unnoticed
// (SO_REUSEPORT): one tool per port, so a second one is told the port is taken.
void ListenOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  // Accepted connections inherit it.
  int bytes = kSendBufferBytes;
  setsockopt(sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void Headers(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  // The page runs its own script and nothing else, and may talk to this server only.
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                 "frame-ancestors 'none'");
}

// What a download of one buffer is made of: the capture's own file formats,
// written to a scratch file and read back.
CaptureInfo InfoFor(const LiveBuffer& b, const Calibration& calibration, const std::string& port) {
  CaptureInfo info;
  info.modeIndex = b.settings.modeIndex;
  info.edge = b.settings.edge;
  info.levelPercent = b.settings.levelPercent;
  info.bufferSize = static_cast<int>(b.samples.size());
  info.buffers = 1;
  info.calibration = calibration;
  info.port = port;
  info.startedUtc = UtcNow();
  info.rate = b.settings.sampleRate;
  info.measured = DescribeMeasurements(MeasureBuffer(b, 0, b.samples.size(), calibration));
  return info;
}

std::string ScratchPath(const char* extension) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  char name[64];
  std::snprintf(
      name, sizeof name, "voltlink-live-%u-%u%s",
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF),
      counter++, extension);
  return (dir / name).string();
}

bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// One kept buffer as a whole file of `format`, through a scratch file the
// format's writer makes and that is gone again once read.
std::string FileOf(const OutputFormat& format, const LiveBuffer& lb, const CaptureInfo& info,
                   std::string& error) {
  std::string path = ScratchPath(format.extension);
  Buffer b;
  b.samples = lb.samples;
  error = format.write(path, info, {b});
  std::string bytes;
  if (error.empty() && !ReadAll(path, bytes)) error = "could not read the scratch file back";
  std::remove(path.c_str());
  return bytes;
}

void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":" + JsonText(message) + "}", "application/json");
}

}  // namespace

void RecentBuffers::Add(std::shared_ptr<const LiveBuffer> b) {
  std::lock_guard<std::mutex> guard(lock_);
  kept_.push_back(std::move(b));
  if (kept_.size() > kKeptBuffers) kept_.pop_front();
}

std::shared_ptr<const LiveBuffer> RecentBuffers::Find(uint64_t number) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& b : kept_)
    if (b->number == number) return b;
  return nullptr;
}

LiveServer::LiveServer(FrameHub& hub, Controls& controls, LiveFeed& feed, RecentBuffers& recent)
    : http_(std::make_unique<httplib::Server>()),
      hub_(hub),
      controls_(controls),
      feed_(feed),
      recent_(recent) {}

LiveServer::~LiveServer() { Stop(); }

std::string LiveServer::PortName() const {
  return device_.empty() ? CaptureSession::Get().PortName() : device_;
}

bool LiveServer::Start(const std::string& listen, int port, std::string& error) {
  served_.listen = listen;
  http_->set_socket_options(ListenOptions);
  http_->set_write_timeout(kStalledPageSeconds, 0);
  Routes();
  const int bound = port == 0                           ? http_->bind_to_any_port(listen)
                    : http_->bind_to_port(listen, port) ? port
                                                        : -1;
  if (bound <= 0) {
    // Named as asked: the library's -1 for "no free port" means nothing to a user.
    error =
        port == 0
            ? "cannot serve the live page at " + listen +
                  " on any port (the address is not this "
                  "machine's): choose another with --listen ADDR, or leave --listen out for "
                  "127.0.0.1"
            : "cannot serve the live page at " + listen + ":" + std::to_string(port) +
                  " (the port is in use or the address is not this machine's): choose another with "
                  "--port N, or --port 0 for any free one";
    return false;
  }
  served_.port = bound;
  listenEnded_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    listenEnded_ = true;
  });
  return true;
}

void LiveServer::Stop() {
  hub_.Stop();
  if (!thread_.joinable()) return;
  // The library's stop does nothing until its loop has begun: a stop right
  // after Start (a connect that failed at once) would leave the loop, and
  // the join, waiting for ever. The thread is there, so the wait is short.
  while (!http_->is_running() && !listenEnded_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_->stop();
  thread_.join();
}

void LiveServer::Routes() {
  httplib::Server& s = *http_;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string refusal =
        CheckRequest(served_, req.get_header_value("Host"), req.get_header_value("Origin"),
                     req.method != "GET" && req.method != "HEAD");
    if (refusal.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content(refusal + "\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    Headers(res);
    res.set_content(kIndexHtml, "text/html; charset=utf-8");
  });
  s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    Headers(res);
    res.set_content(kAppJs, "text/javascript; charset=utf-8");
  });
  s.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    std::string e = StatusEvent(feed_.Status(), feed_.Cal(), controls_.Reconnecting());
    // The event's data line alone.
    size_t at = e.find("data: ") + 6;
    res.set_content(e.substr(at, e.size() - at - 2), "application/json");
  });
  // What the plug-in offers (also the first event of each page's stream).
  s.Get("/api/device", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(OfferJson(controls_.Offer()), "application/json");
  });
  s.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
    ControlReply reply = controls_.Handle(req.body);
    res.status = reply.status;
    res.set_content(reply.json, "application/json");
  });
  // The measurements of part of a kept buffer: those between the page's cursors.
  s.Get("/api/measure", [this](const httplib::Request& req, httplib::Response& res) {
    auto b = recent_.Find(std::strtoull(req.get_param_value("number").c_str(), nullptr, 10));
    if (!b) return Fail(res, 404, "that buffer is no longer kept: measure the one shown now");
    const size_t from = std::strtoull(req.get_param_value("from").c_str(), nullptr, 10);
    const size_t to = std::strtoull(req.get_param_value("to").c_str(), nullptr, 10);
    if (to <= from || to > b->samples.size())
      return Fail(res, 400,
                  "from and to must name samples of the buffer, from before to (it holds " +
                      std::to_string(b->samples.size()) + ")");
    res.set_content(MeasurementsOf(*b, from, to, feed_.Cal()), "application/json");
  });
  // A kept buffer as a file, in each format: /api/buffer.csv, /api/buffer.sr.
  for (const OutputFormat& format : OutputFormats()) {
    s.Get(std::string("/api/buffer") + format.extension,
          [this, &format](const httplib::Request& req, httplib::Response& res) {
            auto b =
                recent_.Find(std::strtoull(req.get_param_value("number").c_str(), nullptr, 10));
            if (!b)
              return Fail(res, 404, "that buffer is no longer kept: download the one shown now");
            std::string error;
            std::string bytes = FileOf(format, *b, InfoFor(*b, feed_.Cal(), PortName()), error);
            if (!error.empty()) return Fail(res, 500, error);
            res.set_header("Content-Disposition", "attachment; filename=\"buffer-" +
                                                      std::to_string(b->number) + format.extension +
                                                      "\"");
            res.set_content(bytes, format.mediaType);
          });
  }
  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    if (++pages_ > kMaxPages) {
      --pages_;
      // An event the page can read (an error status it could not), so it
      // says why instead of retrying.
      res.set_content("event: refused\ndata: " +
                          JsonText("too many pages are open (at most " + std::to_string(kMaxPages) +
                                   "): close one and reload this one") +
                          "\n\n",
                      "text/event-stream");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<HubCursor>();
    auto lastStatus = std::make_shared<std::chrono::steady_clock::time_point>();
    auto offerSent = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor, lastStatus, offerSent](size_t, httplib::DataSink& sink) {
          HubNews news = hub_.Wait(*cursor, kWaitSlice);
          if (news.stopped) return false;
          std::string out;
          if (!*offerSent) out += DeviceEvent(OfferJson(controls_.Offer())), *offerSent = true;
          for (const std::string& line : news.lines) out += LogEvent(line);
          auto now = std::chrono::steady_clock::now();
          if (now - *lastStatus >= kStatusEvery) {
            out += StatusEvent(feed_.Status(), feed_.Cal(), controls_.Reconnecting());
            *lastStatus = now;
          }
          if (news.skipped) out += SkippedEvent(news.skipped);
          // One write for all that is new: each write costs a wait for the
          // socket (a call to the wineserver under Wine).
          if (news.buffer) out += *news.buffer;
          if (out.empty()) out = ": idle\n\n";
          // A slow page blocks only here, on its own connection.
          return sink.write(out.data(), out.size());
        },
        [this](bool) { --pages_; });
  });
}

}  // namespace capture::live
