#include "live/frame_hub.h"

namespace capture::live {

uint64_t FrameHub::PublishBuffer(std::shared_ptr<const std::string> frame) {
  uint64_t seq;
  {
    std::lock_guard<std::mutex> guard(lock_);
    newest_ = std::move(frame);
    seq = ++seq_;
  }
  changed_.notify_all();
  return seq;
}

void FrameHub::PublishLine(std::string line) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(line));
    if (lines_.size() > kKeptLines) {
      lines_.pop_front();
      ++linesBefore_;
    }
  }
  changed_.notify_all();
}

void FrameHub::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
  }
  changed_.notify_all();
}

uint64_t FrameHub::Published() {
  std::lock_guard<std::mutex> guard(lock_);
  return seq_;
}

bool FrameHub::HasNews(const HubCursor& c) const {
  return stopped_ || seq_ > c.bufferSeq || linesBefore_ + lines_.size() > c.logIndex;
}

HubNews FrameHub::Wait(HubCursor& c, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, timeout, [&] { return HasNews(c); });
  HubNews news;
  news.stopped = stopped_;
  if (seq_ > c.bufferSeq && newest_) {
    news.buffer = newest_;
    if (c.bufferSeq != 0) news.skipped = seq_ - c.bufferSeq - 1;
    c.bufferSeq = seq_;
  }
  if (c.logIndex < linesBefore_) c.logIndex = linesBefore_;  // those are gone
  for (uint64_t i = c.logIndex; i < linesBefore_ + lines_.size(); ++i)
    news.lines.push_back(lines_[static_cast<size_t>(i - linesBefore_)]);
  c.logIndex = linesBefore_ + lines_.size();
  return news;
}

}  // namespace capture::live
