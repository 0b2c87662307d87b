// A COM port on Win32. The handle is opened for overlapped I/O because a
// blocked synchronous ReadFile cannot be interrupted under Wine (neither
// CancelIoEx, PurgeComm nor CloseHandle from another thread ends it); each
// read and write is started with an OVERLAPPED and waited on here, so callers
// still see blocking calls bounded by the COMMTIMEOUTS, and a read can be
// cancelled from another thread.
//
// The read timeouts are kept here, not handed to the driver: every chunk an
// overlapped read collects costs a round trip through the driver (under Wine,
// through the wineserver), so a read follows the pacing rule (read_pacing.h):
// it asks how much is queued, sleeps on the cancel event until the rest can
// have come in at the line rate, takes the block in one read, and only on a
// quiet line or for a short tail waits for the next byte with a one-byte read.
// An unpaced port (replies that come whole, a request at a time) first looks
// for its reply a fraction of a millisecond apart, which costs no wineserver
// request, and waits on the driver only when none comes (ReadBlockWhole).
#include <windows.h>

#include <atomic>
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
    pacer_.SetTimeouts(timeouts);
    return true;
  }

  bool ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits, Parity parity,
                     StopBits stopBits) override;
  // DCB.BaudRate takes the actual rate; dwMaxBaud is not asked (Wine
  // reports 115200 there and still passes 1 and 2 Mbaud to the tty).
  bool SetBaud(uint32_t baud) override {
    return ConfigureLine(line_, baud, dataBits_, parity_, stopBits_);
  }
  bool FlushOutput() override { return FlushFileBuffers(handle_) != FALSE; }
  bool Purge() override { return PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE; }
  ReadResult Read(void* buffer, uint32_t length, uint32_t* got) override;
  bool Write(const void* data, uint32_t length, uint32_t* written) override;

  // The flag is what a read checks as it starts (no wineserver request);
  // the event, a manual-reset one that is never reset, ends the waits. A
  // cancel that comes just before a read starts still ends that read.
  void CancelRead() override {
    cancelled_.store(true, std::memory_order_release);
    SetEvent(cancel_);
  }

  // A pulled adapter (or, under Wine, a vanished device) fails here even
  // where reads only go on returning nothing.
  bool StillThere() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(handle_, &errors, &status) != FALSE;
  }

  void PaceReads(bool paced) override {
    paced_ = paced;
    pacer_.SetLineRate(paced_ ? lineRate_ : 0);
  }

 private:
  enum class WaitOutcome { Ready, TimedOut, Cancelled, Failed };
  bool ReadsReturnAtOnce(bool atOnce);
  bool Queued(uint32_t* queued);
  bool TakeQueued(uint8_t* into, uint32_t count, uint32_t* got);
  WaitOutcome WaitForByte(uint8_t* into, DWORD waitMs, uint32_t* got);
  ReadResult Cancel(uint8_t* bytes, uint32_t* got);
  bool ReadBlockWhole(uint8_t* bytes, uint32_t length, uint32_t* got, ReadResult* result);
  // The looks an unpaced read makes for a block before it waits on the
  // driver: the first after kFirstLookUs, then kLookApartUs apart, about
  // five milliseconds in all (a reply over USB at 1 ms frames takes three).
  // A reply found late makes the next request miss its USB frame, so the
  // looks come much closer than a frame.
  static constexpr uint32_t kWholeBlockLooks = 16;
  static constexpr uint32_t kFirstLookUs = 2000;
  static constexpr uint32_t kLookApartUs = 250;
  // A Sleep that overruns by more than this ran on a coarse timer tick.
  static constexpr uint64_t kCoarseSleepUs = 3000;
  static constexpr uint32_t kCoarseSleepsToStop = 3;
  ReadResult Fail();

  HANDLE handle_;
  HANDLE readDone_;
  HANDLE writeDone_;
  HANDLE cancel_;
  std::atomic<bool> cancelled_{false};
  COMMTIMEOUTS driverTimeouts_{};
  bool atOnce_ = false;  // driverTimeouts_ make a read return at once
  ReadPacer pacer_;
  uint32_t lineRate_ = 0;  // bytes per second at the configured line settings
  bool paced_ = true;
  // The framing ConfigureLine last applied, which SetBaud keeps.
  LineSettings line_{};
  uint8_t dataBits_ = 8;
  Parity parity_ = Parity::None;
  StopBits stopBits_ = StopBits::One;
  uint32_t coarseSleeps_ = 0;  // looks' sleeps in a row that overran by kCoarseSleepUs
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
  dataBits_ = dataBits;
  parity_ = parity;
  stopBits_ = stopBits;
  lineRate_ = ok ? LineBytesPerSecond(baud, dataBits, parity, stopBits) : 0;
  pacer_.SetLineRate(paced_ ? lineRate_ : 0);
  return ok;
}

// Ends when the buffer is full, `readIntervalMs` after the latest byte, at
// the total timeout, or at a cancel; a port that stops answering is a
// failure. A block of a flowing stream costs a sleep, a status query and
// one read.
ReadResult ComSerialPort::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  if (cancelled_.load(std::memory_order_acquire)) return ReadResult::Cancelled;
  auto* bytes = static_cast<uint8_t*>(buffer);
  ReadResult early;
  if (!paced_ && coarseSleeps_ < kCoarseSleepsToStop && ReadBlockWhole(bytes, length, got, &early))
    return early;
  PaceStep step = pacer_.Begin(length, MonotonicMs());
  for (;;) {
    *got = pacer_.Got();
    switch (step.kind) {
      case PaceStep::Look: {
        uint32_t queued = 0;
        if (!Queued(&queued)) return Fail();
        step = pacer_.Looked(queued, MonotonicMs());
        break;
      }
      case PaceStep::Take: {
        uint32_t n = 0;
        if (!TakeQueued(bytes + *got, step.bytes, &n)) return Fail();
        step = pacer_.Took(n, MonotonicMs());
        break;
      }
      case PaceStep::Sleep:
        if (WaitForSingleObject(cancel_, step.ms) == WAIT_OBJECT_0) return Cancel(bytes, got);
        step = pacer_.Slept(MonotonicMs());
        break;
      case PaceStep::WaitForByte: {
        uint32_t one = 0;
        WaitOutcome outcome = WaitForByte(bytes + *got, step.ms, &one);
        if (outcome == WaitOutcome::Cancelled) {
          *got += one;
          pacer_.Abandon();
          return ReadResult::Cancelled;
        }
        if (outcome == WaitOutcome::Failed) return Fail();
        // A wait that brought nothing (its time ran out, or Wine ended it on
        // a vanished device) ends the read; the caller asks whether the
        // port is still there.
        step = pacer_.WaitEnded(one != 0, one, MonotonicMs());
        break;
      }
      case PaceStep::Done: return ReadResult::Ok;
    }
  }
}

// A cancel keeps what had come: the queued bytes the read had left for later.
ReadResult ComSerialPort::Cancel(uint8_t* bytes, uint32_t* got) {
  pacer_.Abandon();
  uint32_t queued = 0, n = 0;
  if (Queued(&queued) && queued) {
    uint32_t missing = pacer_.Missing();
    if (TakeQueued(bytes + *got, queued < missing ? queued : missing, &n)) *got += n;
  }
  return ReadResult::Cancelled;
}

// Sleeps about `us` microseconds. Sleep() counts whole milliseconds;
// NtDelayExecution takes 100 ns units (Wine sleeps that long; Windows rounds
// up to its timer tick, which the caller notices).
void SleepUs(uint32_t us) {
  using DelayFn = LONG(WINAPI*)(BOOLEAN, LARGE_INTEGER*);
  static const DelayFn delay = reinterpret_cast<DelayFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
  if (!delay) {
    Sleep((us + 999) / 1000);
    return;
  }
  LARGE_INTEGER relative;
  relative.QuadPart = -static_cast<LONGLONG>(us) * 10;  // negative: relative to now
  delay(FALSE, &relative);
}

// An unpaced port carries replies that come whole, a few milliseconds after
// their request: a read looks for it (kFirstLookUs, then kLookApartUs apart)
// and takes what is there in one read that completes at once. The waiting one-byte read
// costs several wineserver round trips under Wine (the read registered, the
// wait, its completion, the event reset and set); a status query and a
// short sleep cost none. False when nothing is there within
// kWholeBlockLooks: the read then waits as the pacing rule says. Where a
// short sleep lasts a whole coarse timer tick (Windows at its default timer
// resolution) looking would slow every reply, so after a few such sleeps in
// a row the port stops looking and only waits.
bool ComSerialPort::ReadBlockWhole(uint8_t* bytes, uint32_t length, uint32_t* got,
                                   ReadResult* result) {
  for (uint32_t look = 0;; ++look) {
    uint32_t queued = 0;
    if (!Queued(&queued)) {
      *result = ReadResult::Failed;
      return true;
    }
    if (queued != 0) {
      *result = TakeQueued(bytes, queued < length ? queued : length, got) ? ReadResult::Ok
                                                                          : ReadResult::Failed;
      return true;
    }
    if (look == kWholeBlockLooks) return false;
    const uint32_t sleepUs = look == 0 ? kFirstLookUs : kLookApartUs;
    const uint64_t before = MonotonicUs();
    SleepUs(sleepUs);
    coarseSleeps_ = MonotonicUs() - before > kCoarseSleepUs + sleepUs ? coarseSleeps_ + 1 : 0;
    if (cancelled_.load(std::memory_order_acquire)) {
      *result = ReadResult::Cancelled;
      return true;
    }
    if (coarseSleeps_ >= kCoarseSleepsToStop) return false;
  }
}

ReadResult ComSerialPort::Fail() {
  pacer_.Abandon();
  return ReadResult::Failed;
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

// How many bytes the driver holds. A port whose status cannot be read any
// more has gone.
bool ComSerialPort::Queued(uint32_t* queued) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) return false;
  *queued = status.cbInQue;
  return true;
}

// Reads `count` of the bytes the driver holds, without waiting. Asked for
// more than is queued, Wine may leave even such a read pending with nothing
// to complete it: the pacing rule never asks for more than it was told.
// Bytes already queued are there in either of the driver's modes, so the
// read is made in whichever it is in: a switch costs a round trip of its
// own, and a reader that waits for each reply's first byte would otherwise
// switch twice a reply.
bool ComSerialPort::TakeQueued(uint8_t* into, uint32_t count, uint32_t* got) {
  *got = 0;
  if (count == 0) return true;
  // No event: such a read completes within ReadFile, and setting and
  // resetting one would cost two more wineserver round trips under Wine.
  OVERLAPPED ov{};
  DWORD n = 0;
  if (!ReadFile(handle_, into, count, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return false;
  if (!GetOverlappedResult(handle_, &ov, &n, TRUE)) return false;
  *got = n;
  return true;
}

// A one-byte read that ends at the first byte, a cancel or after `waitMs`
// (then withdrawn; a byte that came as it was withdrawn still counts).
ComSerialPort::WaitOutcome ComSerialPort::WaitForByte(uint8_t* into, DWORD waitMs, uint32_t* got) {
  *got = 0;
  if (!ReadsReturnAtOnce(false)) return WaitOutcome::Failed;
  OVERLAPPED ov{};
  // ReadFile resets the event as it starts the read (so does WriteFile for
  // its own): a ResetEvent of ours would be one more wineserver round trip.
  ov.hEvent = readDone_;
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
