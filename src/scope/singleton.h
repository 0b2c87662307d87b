// One instance per process, created on first use and never destroyed: the
// host may call in from any thread at any time until the process ends.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

namespace voltlink {

template <typename T>
class CSingleton {
 public:
  // Null only when the instance cannot be allocated.
  static T* Instance() {
    T* existing = instance_.load(std::memory_order_acquire);
    if (existing) return existing;
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    existing = instance_.load(std::memory_order_relaxed);
    if (!existing) {
      existing = new (std::nothrow) T();
      instance_.store(existing, std::memory_order_release);
    }
    return existing;
  }

  static bool Exists() { return instance_.load(std::memory_order_acquire) != nullptr; }

  virtual ~CSingleton() = default;

 protected:
  CSingleton() = default;
  CSingleton(const CSingleton&) = delete;
  CSingleton& operator=(const CSingleton&) = delete;

 private:
  static inline std::atomic<T*> instance_{nullptr};
};

}  // namespace voltlink
