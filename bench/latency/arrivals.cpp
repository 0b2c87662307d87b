#include "arrivals.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstdio>

namespace soak {

uint64_t ClockNs() {
#ifdef _WIN32
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  uint64_t c = static_cast<uint64_t>(count.QuadPart), f = static_cast<uint64_t>(frequency.QuadPart);
  return c / f * 1000000000ull + c % f * 1000000000ull / f;
#else
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
#endif
}

bool WriteArrivals(const std::string& path, const std::vector<Arrival>& arrivals) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const Arrival& a : arrivals)
    std::fprintf(f, "%llu %llu %llu\n", static_cast<unsigned long long>(a.first),
                 static_cast<unsigned long long>(a.count), static_cast<unsigned long long>(a.ns));
  return std::fclose(f) == 0;
}

}  // namespace soak
