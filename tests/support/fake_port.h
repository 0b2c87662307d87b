// A scripted stand-in for the serial port, installed through
// platform::OverrideOpenSerialPort: it answers each 0x00 with "BBIO1" (or
// each write as `answer` says), hands out the chunks a test queues as
// reads, and records every write.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace device_test {

struct FakeLine {
  // What one Read returns: the bytes (cut to the requested length) and the result.
  struct Chunk {
    std::string bytes;
    platform::ReadResult result = platform::ReadResult::Ok;
  };

  // Installs the fake for every port the plug-in opens from now on.
  static FakeLine& Install();
  static void Uninstall();

  void QueueRead(std::string bytes, platform::ReadResult result = platform::ReadResult::Ok);
  void SetPresent(bool present);
  // Waits until every queued read was taken; false after `timeoutMs`.
  bool WaitDrained(int timeoutMs);
  std::vector<std::string> Writes();
  int OpenPorts();
  int Reads();
  // Waits until `n` more reads have begun (so the ones before have been
  // handled); false after `timeoutMs`.
  bool WaitReads(int n, int timeoutMs);
  uint32_t LastRequest();  // bytes the latest read asked for
  // Replaces the "BBIO1" answer: what each write is answered with (queued
  // as one read; nothing when empty). Called with the line locked.
  void Answer(std::function<std::string(const std::string& written)> fn);

  // Used by the fake port.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Chunk> reads;
  std::vector<std::string> writes;
  bool present = true;
  std::function<std::string(const std::string&)> answer;
  int openPorts = 0;
  int readCalls = 0;
  std::vector<uint32_t> bauds;  // each SetBaud, in order
  uint32_t lastRequest = 0;
};

}  // namespace device_test
