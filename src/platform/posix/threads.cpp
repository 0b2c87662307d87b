#include <pthread.h>
#include <time.h>

#include <new>

#include "platform/platform.h"

namespace platform {

struct Thread {
  pthread_t id;
  pthread_mutex_t lock;
  pthread_cond_t endedCond;
  bool ended;
  ThreadMain main;
  void* argument;
};

namespace {
void* Trampoline(void* raw) {
  auto* thread = static_cast<Thread*>(raw);
  thread->main(thread->argument);
  pthread_mutex_lock(&thread->lock);
  thread->ended = true;
  pthread_cond_broadcast(&thread->endedCond);
  pthread_mutex_unlock(&thread->lock);
  return nullptr;
}

timespec DeadlineAfter(uint32_t ms) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}
}  // namespace

Thread* StartThread(ThreadMain main, void* argument) {
  auto* thread = new (std::nothrow) Thread{};
  if (!thread) return nullptr;
  thread->main = main;
  thread->argument = argument;
  pthread_mutex_init(&thread->lock, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&thread->endedCond, &attr);
  pthread_condattr_destroy(&attr);
  if (pthread_create(&thread->id, nullptr, Trampoline, thread) != 0) {
    pthread_cond_destroy(&thread->endedCond);
    pthread_mutex_destroy(&thread->lock);
    delete thread;
    return nullptr;
  }
  return thread;
}

// Real-time scheduling needs privileges the plug-in does not assume; the
// receive thread keeps up at normal priority, so this is only a request.
bool SetTimeCriticalPriority(Thread* thread) {
  if (!thread) return false;
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  return pthread_setschedparam(thread->id, SCHED_FIFO, &param) == 0;
}

bool WaitThread(Thread* thread, uint32_t timeoutMs) {
  if (!thread) return false;
  timespec deadline = DeadlineAfter(timeoutMs);
  pthread_mutex_lock(&thread->lock);
  while (!thread->ended) {
    if (pthread_cond_timedwait(&thread->endedCond, &thread->lock, &deadline) != 0) break;
  }
  bool ended = thread->ended;
  pthread_mutex_unlock(&thread->lock);
  return ended;
}

void CloseThread(Thread* thread) {
  if (!thread) return;
  if (WaitThread(thread, 0)) {
    pthread_join(thread->id, nullptr);
    pthread_cond_destroy(&thread->endedCond);
    pthread_mutex_destroy(&thread->lock);
    delete thread;
  } else {
    // Still running: let it finish on its own; its record must outlive it.
    pthread_detach(thread->id);
  }
}

void SleepMs(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

uint64_t MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

}  // namespace platform
