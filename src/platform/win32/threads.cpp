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

uint64_t MonotonicMs() { return GetTickCount64(); }

}  // namespace platform
