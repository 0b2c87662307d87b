#include <windows.h>

#include "platform/platform.h"

namespace platform {

struct Thread {
  HANDLE handle;
};

namespace {
struct StartArgs {
  ThreadMain main;
  void* argument;
};

DWORD WINAPI Trampoline(LPVOID raw) {
  StartArgs args = *static_cast<StartArgs*>(raw);
  delete static_cast<StartArgs*>(raw);
  return args.main(args.argument);
}
}  // namespace

Thread* StartThread(ThreadMain main, void* argument) {
  auto* args = new (std::nothrow) StartArgs{main, argument};
  auto* thread = new (std::nothrow) Thread{nullptr};
  if (args && thread) thread->handle = CreateThread(nullptr, 0, Trampoline, args, 0, nullptr);
  if (!thread || !thread->handle) {
    delete args;
    delete thread;
    return nullptr;
  }
  return thread;
}

bool SetTimeCriticalPriority(Thread* thread) {
  return thread && SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
}

bool WaitThread(Thread* thread, uint32_t timeoutMs) {
  return thread && WaitForSingleObject(thread->handle, timeoutMs) == WAIT_OBJECT_0;
}

void CloseThread(Thread* thread) {
  if (!thread) return;
  CloseHandle(thread->handle);
  delete thread;
}

void SleepMs(uint32_t ms) { Sleep(ms); }

namespace {
int64_t CounterPerSecond() {
  static const int64_t perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return perSecond;
}

// The counter in `unitsPerSecond`, without overflowing the product.
uint64_t CounterIn(int64_t unitsPerSecond) {
  const int64_t perSecond = CounterPerSecond();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<uint64_t>(t.QuadPart / perSecond * unitsPerSecond +
                               t.QuadPart % perSecond * unitsPerSecond / perSecond);
}
}  // namespace

// The performance counter, not the tick count: the tick count moves in
// 10-16 ms steps, too coarse for the serial port's 100 ms interval timeout.
uint64_t MonotonicMs() { return CounterIn(1000); }

uint64_t MonotonicUs() { return CounterIn(1000000); }

}  // namespace platform
