// Hands the newest buffer and the plug-in's log lines to every open page.
// The plug-in's side only ever replaces "the newest buffer" and appends a
// line: it never waits for a page. Each page's connection picks up the
// newest buffer when it is ready for one, so a page that cannot keep up
// skips buffers (and is told how many) while the others get every one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture::live {

// Where one page's connection is: the last buffer and log line it was sent.
struct HubCursor {
  uint64_t bufferSeq = 0;  // 0: none yet
  uint64_t logIndex = 0;   // lines [0, logIndex) were sent
};

struct HubNews {
  std::shared_ptr<const std::string> buffer;  // null when no newer buffer came
  uint64_t skipped = 0;                       // buffers published but never sent to this page
  std::vector<std::string> lines;             // log lines not yet sent
  bool stopped = false;
};

class FrameHub {
 public:
  // Log lines a page opened late still sees.
  static constexpr size_t kKeptLines = 200;

  // Numbers buffers 1, 2, 3, ...: answers the number given.
  uint64_t PublishBuffer(std::shared_ptr<const std::string> frame);
  void PublishLine(std::string line);
  // Wakes every waiting page for good (the server is going).
  void Stop();
  // What is new for `cursor` (advanced past it); waits up to `timeout` for
  // something new. A first call (cursor at 0) gets the newest buffer and the
  // kept lines, and counts nothing as skipped.
  HubNews Wait(HubCursor& cursor, std::chrono::milliseconds timeout);
  uint64_t Published();

 private:
  bool HasNews(const HubCursor& c) const;
  std::mutex lock_;
  std::condition_variable changed_;
  std::shared_ptr<const std::string> newest_;
  uint64_t seq_ = 0;
  std::deque<std::string> lines_;
  uint64_t linesBefore_ = 0;  // lines dropped from the front of lines_
  bool stopped_ = false;
};

}  // namespace capture::live
