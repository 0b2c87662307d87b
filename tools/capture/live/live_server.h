// The live page's web server: the embedded page and script, the event
// stream each open page reads, the controls, the downloads. It answers only
// requests that pass the request guard.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "live/controls.h"
#include "live/frame_hub.h"
#include "live/request_guard.h"

namespace httplib {
class Server;
}

namespace capture::live {

// The newest few buffers, for "download the buffer shown".
class RecentBuffers {
 public:
  void Add(std::shared_ptr<const LiveBuffer> b);
  std::shared_ptr<const LiveBuffer> Find(uint64_t number);

 private:
  std::mutex lock_;
  std::deque<std::shared_ptr<const LiveBuffer>> kept_;
};

class LiveServer {
 public:
  // Pages that may stream at once; each holds one of the server's threads.
  static constexpr int kMaxPages = 8;

  LiveServer(FrameHub& hub, Controls& controls, LiveFeed& feed, RecentBuffers& recent);
  ~LiveServer();
  // Binds (port 0: any free one) and serves on a thread of its own. False
  // with `error` naming the address and the reason.
  bool Start(const std::string& listen, int port, std::string& error);
  int Port() const { return served_.port; }
  // The device as the user named it (--device), for the downloads' header;
  // empty: the port the plug-in opened.
  void NameDevice(const std::string& device) { device_ = device; }
  void Stop();

 private:
  void Routes();
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  ServedAddress served_;
  FrameHub& hub_;
  Controls& controls_;
  LiveFeed& feed_;
  RecentBuffers& recent_;
  std::atomic<int> pages_{0};
  std::string device_;
  std::string PortName() const;
};

}  // namespace capture::live
