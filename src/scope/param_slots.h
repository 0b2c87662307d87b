// Whole-slot access to parameter words shared between the host's thread and
// the receive thread without a lock.
#pragma once

namespace voltlink {

template <typename T>
inline T LoadSlot(const T& slot) {
  return __atomic_load_n(&slot, __ATOMIC_RELAXED);
}

template <typename T, typename V>
inline void StoreSlot(T& slot, V value) {
  __atomic_store_n(&slot, static_cast<T>(value), __ATOMIC_RELAXED);
}

}  // namespace voltlink
