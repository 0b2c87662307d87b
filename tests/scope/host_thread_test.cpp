// The host's thread may be what a hook is waiting for (a data hook that
// hands samples to the host's UI thread and waits), and that thread may be
// inside Run(0) or another setter at that moment. Neither must wait for the
// other: block processing holds no lock of the setters while a hook runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "scope/scope_device.h"

namespace {

using voltlink::BusPirateScope;

BusPirateScope* scope = nullptr;
int hookCalls = 0;
int hostAnswered = 0;
std::vector<std::thread> hostThreads;

// Asks a second thread (the host's) to call the setters and waits for it,
// as a hook that needs the host's UI thread would.
void WaitForHostThread() {
  ++hookCalls;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> answered = done->get_future();
  hostThreads.emplace_back([done] {
    scope->Run(0);
    scope->ManualTrigger();
    scope->SetTriggerMode(voltlink::TriggerMode::FreeRun);
    scope->Run(1);
    done->set_value();
  });
  if (answered.wait_for(std::chrono::seconds(2)) == std::future_status::ready) ++hostAnswered;
}

void DataHook(const int16_t*, uint32_t) { WaitForHostThread(); }
void TriggerHook() { WaitForHostThread(); }

// The host calling back into the setters from inside a hook, on the
// receive thread itself.
void ReentrantDataHook(const int16_t*, uint32_t) {
  ++hookCalls;
  scope->Run(0);
  scope->SetTriggerMode(voltlink::TriggerMode::FreeRun);
  scope->ManualTrigger();
  scope->Run(1);
  ++hostAnswered;
}

class HostThread : public testing::Test {
 protected:
  void SetUp() override {
    scope = &local;
    hookCalls = hostAnswered = 0;
    local.SetTriggerMode(voltlink::TriggerMode::FreeRun);
    local.SetBufferSize(1024);
    local.ApplyUpcoming();
    local.Run(1);
  }
  void TearDown() override {
    for (std::thread& t : hostThreads) t.join();
    hostThreads.clear();
  }
  void FeedBlocks(int blocks) {
    std::vector<int16_t> block(500, 0);
    for (int i = 0; i < blocks; ++i) local.ProcessBlock(block.data(), 500);
  }
  BusPirateScope local;
};

TEST_F(HostThread, SettersRunWhileAHookWaitsForThem) {
  local.dataHook = DataHook;
  local.triggerHook = TriggerHook;
  FeedBlocks(4);
  EXPECT_GT(hookCalls, 4);
  EXPECT_EQ(hostAnswered, hookCalls);
}

TEST_F(HostThread, SettersMayBeCalledFromInsideAHook) {
  local.dataHook = ReentrantDataHook;
  FeedBlocks(4);
  EXPECT_GT(hookCalls, 3);
  EXPECT_EQ(hostAnswered, hookCalls);
}

}  // namespace
