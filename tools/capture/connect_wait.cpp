#include "connect_wait.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "capture_session.h"
#include "interrupt.h"

namespace capture {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

// Shared with the thread, which may outlive this call when abandoned.
struct Attempt {
  std::atomic<bool> done{false};
  std::atomic<int> result{1};
};

}  // namespace

ConnectEnd ConnectUnlessInterrupted(PluginLibrary& p) {
  auto attempt = std::make_shared<Attempt>();
  auto connect = p.Connect;
  std::thread worker([attempt, connect] {
    attempt->result = connect();
    attempt->done = true;
  });
  AcceptInterrupts();
  while (!attempt->done) {
    if (Interrupted() && !CaptureSession::Get().EnteredBitbang()) {
      worker.detach();
      return ConnectEnd::kAbandoned;
    }
    std::this_thread::sleep_for(kPoll);
  }
  worker.join();
  return attempt->result == 0 ? ConnectEnd::kConnected : ConnectEnd::kFailed;
}

}  // namespace capture
