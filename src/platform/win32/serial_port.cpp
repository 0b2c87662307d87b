// A COM port on Win32. The handle is opened for overlapped I/O because a
// blocked synchronous ReadFile cannot be interrupted under Wine (neither
// CancelIoEx, PurgeComm nor CloseHandle from another thread ends it); each
// read and write is started with an OVERLAPPED and waited on here, so callers
// still see blocking calls bounded by the COMMTIMEOUTS, and a read can be
// cancelled from another thread.
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/os.h"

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

  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    COMMTIMEOUTS t{};
    GetCommTimeouts(handle_, &t);
    t.ReadIntervalTimeout = timeouts.readIntervalMs;
    t.ReadTotalTimeoutMultiplier = timeouts.readTotalPerByteMs;
    t.ReadTotalTimeoutConstant = timeouts.readTotalConstantMs;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalPerByteMs;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
    return SetCommTimeouts(handle_, &t) != FALSE;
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
  HANDLE handle_;
  HANDLE readDone_;
  HANDLE writeDone_;
  HANDLE cancel_;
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
  return SetCommState(handle_, &dcb) != FALSE;
}

ReadResult ComSerialPort::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  if (WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) return ReadResult::Cancelled;
  OVERLAPPED ov{};
  ov.hEvent = readDone_;
  ResetEvent(readDone_);
  DWORD n = 0;
  if (!ReadFile(handle_, buffer, length, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return GetLastError() == ERROR_TIMEOUT ? ReadResult::Ok : ReadResult::Failed;
  // The read's own completion is listed first so a read that finished as
  // the cancel came still counts with what it got.
  HANDLE waits[2] = {readDone_, cancel_};
  DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0 + 1) {
    CancelIoEx(handle_, &ov);
    GetOverlappedResult(handle_, &ov, &n, TRUE);
    *got = n;
    return ReadResult::Cancelled;
  }
  BOOL done = GetOverlappedResult(handle_, &ov, &n, TRUE);
  *got = n;
  // Wine completes an overlapped read that ran into its total timeout with
  // ERROR_TIMEOUT where Windows reports success; both mean a quiet line.
  if (!done && GetLastError() != ERROR_TIMEOUT) return ReadResult::Failed;
  return ReadResult::Ok;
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
