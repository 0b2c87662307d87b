// A COM port on Win32. The handle is opened for overlapped I/O because a
// blocked synchronous ReadFile cannot be interrupted under Wine (neither
// CancelIoEx, PurgeComm nor CloseHandle from another thread ends it); each
// read and write is started with an OVERLAPPED and waited on here, so callers
// still see blocking calls bounded by the COMMTIMEOUTS, and a read can be
// cancelled from another thread.
//
// The read timeouts are kept here, not handed to the driver: every chunk an
// overlapped read collects costs a round trip through the driver (under Wine,
// through the wineserver), so a read takes what is queued, sleeps on the
// cancel event until the rest can have come in at the line rate, and only
// on a quiet line or for a short tail waits for the next byte with a
// one-byte read (read_pacing.h).
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/os.h"
#include "platform/read_pacing.h"

namespace platform::os {
namespace {

static_assert(sizeof(DCB) == sizeof(LineSettings::raw), "the line record holds a DCB");

class ComSerialPort final : public SerialPort {
 public:
  ComSerialPort(HANDLE handle, HANDLE readDone, HANDLE writeDone, HANDLE cancel)
      : handle_(handle), readDone_(readDone), writeDone_(writeDone), cancel_(cancel) {}

  ~ComSerialPort() override {
    CloseHandle(handle_);
    CloseHandle(readDone_);
    CloseHandle(writeDone_);
    CloseHandle(cancel_);
  }

  bool SetupQueues(uint32_t inBytes, uint32_t outBytes) override {
    return SetupComm(handle_, inBytes, outBytes) != FALSE;
  }

  // The driver's read timeouts only say whether a read returns at once
  // with what is queued or waits for its bytes (ReadsReturnAtOnce); Read()
  // keeps the caller's own.
  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    COMMTIMEOUTS t{};
    GetCommTimeouts(handle_, &t);
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalPerByteMs;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
    if (SetCommTimeouts(handle_, &t) == FALSE) return false;
    driverTimeouts_ = t;
    atOnce_ = true;
    timeouts_ = timeouts;
    return true;
  }

  bool ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits, Parity parity,
                     StopBits stopBits) override;
  bool FlushOutput() override { return FlushFileBuffers(handle_) != FALSE; }
  bool Purge() override { return PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE; }
  ReadResult Read(void* buffer, uint32_t length, uint32_t* got) override;
  bool Write(const void* data, uint32_t length, uint32_t* written) override;

  // A manual-reset event that is never reset: a cancel that comes just
  // before a read starts still ends that read.
  void CancelRead() override { SetEvent(cancel_); }

  // A pulled adapter (or, under Wine, a vanished device) fails here even
  // where reads only go on returning nothing.
  bool StillThere() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(handle_, &errors, &status) != FALSE;
  }

 private:
  enum class Take { Got, Empty, Failed };
  enum class WaitOutcome { Ready, TimedOut, Cancelled, Failed };
  bool ReadsReturnAtOnce(bool atOnce);
  Take TakeQueued(uint8_t* into, uint32_t room, uint32_t* got);
  WaitOutcome WaitForByte(uint8_t* into, DWORD waitMs, uint32_t* got);

  HANDLE handle_;
  HANDLE readDone_;
  HANDLE writeDone_;
  HANDLE cancel_;
  SerialTimeouts timeouts_{};
  COMMTIMEOUTS driverTimeouts_{};
  bool atOnce_ = false;    // driverTimeouts_ make a read return at once
  uint32_t lineRate_ = 0;  // bytes per second at the configured line settings
};

bool ComSerialPort::ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits,
                                  Parity parity, StopBits stopBits) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof(DCB);
  GetCommState(handle_, &dcb);
  dcb.BaudRate = baud;
  dcb.ByteSize = dataBits;
  dcb.Parity = parity == Parity::None ? NOPARITY : parity == Parity::Odd ? ODDPARITY : EVENPARITY;
  dcb.StopBits = stopBits == StopBits::One            ? ONESTOPBIT
                 : stopBits == StopBits::OnePointFive ? ONE5STOPBITS
                                                      : TWOSTOPBITS;
  std::memcpy(line.raw, &dcb, sizeof dcb);
  bool ok = SetCommState(handle_, &dcb) != FALSE;
  lineRate_ = ok ? LineBytesPerSecond(baud, dataBits, parity, stopBits) : 0;
  return ok;
}

// The tick count moves in 10-16 ms steps on Windows: too coarse for a
// 100 ms interval timeout.
uint64_t NowMs() {
  static const int64_t perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<uint64_t>(t.QuadPart / perSecond * 1000 + t.QuadPart % perSecond * 1000 / perSecond);
}

// Ends when the buffer is full, `readIntervalMs` after the latest byte, at
// the total timeout, or at a cancel; a port that stops answering is a failure.
ReadResult ComSerialPort::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  if (WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) return ReadResult::Cancelled;
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint64_t total = uint64_t{timeouts_.readTotalPerByteMs} * length + timeouts_.readTotalConstantMs;
  uint64_t totalDeadline = total ? NowMs() + total : UINT64_MAX;
  uint64_t intervalDeadline = UINT64_MAX;
  uint64_t sleptAt = 0;
  bool paced = false;  // the last wait was a pace sleep
  while (*got < length) {
    uint32_t n = 0;
    Take take = TakeQueued(bytes + *got, length - *got, &n);
    if (take == Take::Failed) return ReadResult::Failed;
    if (n > 0) {
      *got += n;
      uint64_t now = NowMs();
      uint64_t last = paced ? LastByteEstimateMs(sleptAt, now, n, lineRate_) : now;
      if (timeouts_.readIntervalMs) intervalDeadline = last + timeouts_.readIntervalMs;
      if (*got == length) break;
    }
    uint64_t deadline = intervalDeadline < totalDeadline ? intervalDeadline : totalDeadline;
    uint64_t now = NowMs();
    if (deadline != UINT64_MAX && now >= deadline) return ReadResult::Ok;
    DWORD untilDeadline = deadline == UINT64_MAX ? INFINITE : static_cast<DWORD>(deadline - now);
    // Once the read has bytes it sleeps, never shorter than kShortestPaceMs,
    // rather than waiting byte by byte: under Wine each such wait is a
    // string of wineserver round trips, a sleep only one.
    uint32_t pace = PaceMs(length - *got, lineRate_);
    if (pace < kShortestPaceMs) pace = kShortestPaceMs;
    paced = *got > 0 && lineRate_ != 0;
    sleptAt = now;
    if (paced) {
      // At the deadline the next look takes what came and then ends the read.
      if (WaitForSingleObject(cancel_, pace < untilDeadline ? pace : untilDeadline) == WAIT_OBJECT_0)
        return ReadResult::Cancelled;
      continue;
    }
    uint32_t one = 0;
    WaitOutcome outcome = WaitForByte(bytes + *got, untilDeadline, &one);
    *got += one;
    if (one && timeouts_.readIntervalMs) intervalDeadline = NowMs() + timeouts_.readIntervalMs;
    if (outcome == WaitOutcome::Cancelled) return ReadResult::Cancelled;
    if (outcome == WaitOutcome::Failed) return ReadResult::Failed;
    // A wait that brought nothing (its time ran out, or Wine ended it on a
    // vanished device) ends the read; the caller asks whether the port is
    // still there.
    if (!one) return ReadResult::Ok;
  }
  return ReadResult::Ok;
}

// Switches the driver between reads that return at once with what is
// queued and reads that wait for their bytes (no timeouts).
bool ComSerialPort::ReadsReturnAtOnce(bool atOnce) {
  if (atOnce == atOnce_) return true;
  COMMTIMEOUTS t = driverTimeouts_;
  t.ReadIntervalTimeout = atOnce ? MAXDWORD : 0;
  if (SetCommTimeouts(handle_, &t) == FALSE) return false;
  atOnce_ = atOnce;
  return true;
}

// Reads what the driver holds, up to `room` bytes, without waiting.
ComSerialPort::Take ComSerialPort::TakeQueued(uint8_t* into, uint32_t room, uint32_t* got) {
  *got = 0;
  // Asked for more than is queued, Wine may leave even such a read pending
  // with nothing to complete it; a port whose status cannot be read any
  // more has gone.
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) return Take::Failed;
  DWORD want = status.cbInQue < room ? status.cbInQue : room;
  if (want == 0) return Take::Empty;
  if (!ReadsReturnAtOnce(true)) return Take::Failed;
  // No event: such a read completes within ReadFile, and setting and
  // resetting one would cost two more wineserver round trips under Wine.
  OVERLAPPED ov{};
  DWORD n = 0;
  if (!ReadFile(handle_, into, want, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return Take::Failed;
  if (!GetOverlappedResult(handle_, &ov, &n, TRUE)) return Take::Failed;
  *got = n;
  return n ? Take::Got : Take::Empty;
}

// A one-byte read that ends at the first byte, a cancel or after `waitMs`
// (then withdrawn; a byte that came as it was withdrawn still counts).
ComSerialPort::WaitOutcome ComSerialPort::WaitForByte(uint8_t* into, DWORD waitMs, uint32_t* got) {
  *got = 0;
  if (!ReadsReturnAtOnce(false)) return WaitOutcome::Failed;
  OVERLAPPED ov{};
  ov.hEvent = readDone_;
  ResetEvent(readDone_);
  DWORD n = 0;
  if (!ReadFile(handle_, into, 1, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return WaitOutcome::Failed;
  // The read's own completion is listed first so a read that finished as
  // the cancel came still counts with what it got.
  HANDLE waits[2] = {readDone_, cancel_};
  DWORD woke = WaitForMultipleObjects(2, waits, FALSE, waitMs);
  if (woke != WAIT_OBJECT_0) {
    CancelIoEx(handle_, &ov);
    GetOverlappedResult(handle_, &ov, &n, TRUE);
    *got = n;
    if (woke == WAIT_OBJECT_0 + 1) return WaitOutcome::Cancelled;
    if (woke == WAIT_TIMEOUT) return WaitOutcome::TimedOut;
    return WaitOutcome::Failed;
  }
  BOOL done = GetOverlappedResult(handle_, &ov, &n, TRUE);
  *got = n;
  // Wine completes a read on a line whose device went away with nothing;
  // the next status query then fails.
  if (!done && GetLastError() != ERROR_TIMEOUT) return WaitOutcome::Failed;
  return WaitOutcome::Ready;
}

bool ComSerialPort::Write(const void* data, uint32_t length, uint32_t* written) {
  *written = 0;
  OVERLAPPED ov{};
  ov.hEvent = writeDone_;
  ResetEvent(writeDone_);
  DWORD n = 0;
  if (!WriteFile(handle_, data, length, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return false;
  // The write timeout bounds this wait.
  BOOL ok = GetOverlappedResult(handle_, &ov, &n, TRUE);
  *written = n;
  return ok != FALSE;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const char* name, uint32_t* error) {
  HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return nullptr;
  }
  HANDLE readDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE writeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ComSerialPort* port = nullptr;
  if (readDone && writeDone && cancel)
    port = new (std::nothrow) ComSerialPort(handle, readDone, writeDone, cancel);
  if (!port) {
    if (error) *error = GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    for (HANDLE h : {handle, readDone, writeDone, cancel})
      if (h) CloseHandle(h);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(port);
}

}  // namespace platform::os
