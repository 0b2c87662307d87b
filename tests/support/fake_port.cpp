#include "fake_port.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

namespace device_test {
namespace {

// The line ports open from now on. Each port holds its own line, so a port
// a test left open (or a receive thread still inside Read) keeps that line
// alive and never reaches a later test's; the line goes with its last user.
std::shared_ptr<FakeLine> current;

// A quiet line: an empty queue answers a read with nothing after this long,
// standing in for the driver's timeouts.
constexpr auto kQuietRead = std::chrono::milliseconds(20);

class FakePort final : public platform::SerialPort {
 public:
  explicit FakePort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {
    std::lock_guard<std::mutex> guard(line_->lock);
    ++line_->openPorts;
  }
  ~FakePort() override {
    std::lock_guard<std::mutex> guard(line_->lock);
    --line_->openPorts;
  }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetTimeouts(const platform::SerialTimeouts&) override { return true; }
  bool ConfigureLine(platform::LineSettings&, uint32_t, uint8_t, platform::Parity,
                     platform::StopBits) override {
    return true;
  }
  bool SetBaud(uint32_t baud) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->bauds.push_back(baud);
    return true;
  }
  bool FlushOutput() override { return true; }
  bool Purge() override {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->reads.clear();
    return true;
  }

  platform::ReadResult Read(void* buffer, uint32_t length, uint32_t* got) override {
    std::unique_lock<std::mutex> guard(line_->lock);
    ++line_->readCalls;
    line_->lastRequest = length;
    line_->changed.notify_all();
    *got = 0;
    line_->changed.wait_for(guard, kQuietRead,
                            [this] { return cancelled_ || !line_->reads.empty(); });
    if (cancelled_) return platform::ReadResult::Cancelled;
    if (line_->reads.empty()) return platform::ReadResult::Ok;
    FakeLine::Chunk& chunk = line_->reads.front();
    uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(chunk.bytes.size()));
    std::memcpy(buffer, chunk.bytes.data(), n);
    *got = n;
    platform::ReadResult result = chunk.result;
    chunk.bytes.erase(0, n);
    if (chunk.bytes.empty()) line_->reads.pop_front();
    line_->changed.notify_all();
    return result;
  }

  bool Write(const void* data, uint32_t length, uint32_t* written) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    std::string bytes(static_cast<const char*>(data), length);
    line_->writes.push_back(bytes);
    if (line_->answer) {
      std::string reply = line_->answer(bytes);
      if (!reply.empty()) line_->reads.push_back({std::move(reply)});
    } else if (bytes == std::string(1, '\0')) {
      line_->reads.push_back({"BBIO1"});
    }
    *written = length;
    line_->changed.notify_all();
    return true;
  }

  void CancelRead() override {
    std::lock_guard<std::mutex> guard(line_->lock);
    cancelled_ = true;
    line_->changed.notify_all();
  }

  bool StillThere() override {
    std::lock_guard<std::mutex> guard(line_->lock);
    return line_->present;
  }

 private:
  const std::shared_ptr<FakeLine> line_;
  bool cancelled_ = false;
};

std::unique_ptr<platform::SerialPort> OpenFake(const char*, uint32_t*) {
  return std::make_unique<FakePort>(current);
}

}  // namespace

// Each test gets a fresh line.
FakeLine& FakeLine::Install() {
  current = std::make_shared<FakeLine>();
  platform::OverrideOpenSerialPort(OpenFake);
  return *current;
}

void FakeLine::Uninstall() { platform::OverrideOpenSerialPort(nullptr); }

void FakeLine::QueueRead(std::string bytes, platform::ReadResult result) {
  std::lock_guard<std::mutex> guard(lock);
  reads.push_back({std::move(bytes), result});
  changed.notify_all();
}

void FakeLine::SetPresent(bool isPresent) {
  std::lock_guard<std::mutex> guard(lock);
  present = isPresent;
}

bool FakeLine::WaitDrained(int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [this] { return reads.empty(); });
}

std::vector<std::string> FakeLine::Writes() {
  std::lock_guard<std::mutex> guard(lock);
  return writes;
}

int FakeLine::OpenPorts() {
  std::lock_guard<std::mutex> guard(lock);
  return openPorts;
}

int FakeLine::Reads() {
  std::lock_guard<std::mutex> guard(lock);
  return readCalls;
}

bool FakeLine::WaitReads(int n, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock);
  const int target = readCalls + n;
  return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [&] { return readCalls >= target; });
}

void FakeLine::Answer(std::function<std::string(const std::string&)> fn) {
  std::lock_guard<std::mutex> guard(lock);
  answer = std::move(fn);
}

uint32_t FakeLine::LastRequest() {
  std::lock_guard<std::mutex> guard(lock);
  return lastRequest;
}

}  // namespace device_test
