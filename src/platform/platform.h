// The one thin layer between the plug-in and the operating system: serial
// port, threads, sleeping, the library's own file name, message box and
// debugger output. Only the files below platform/ know which OS they are on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---- Serial port ---------------------------------------------------------

// Timeouts in the Win32 COMMTIMEOUTS sense: a read returns when the buffer is
// full, when `readIntervalMs` pass without a byte after the first one, or
// after readTotalPerByteMs * requested + readTotalConstantMs in all.
struct SerialTimeouts {
  uint32_t readIntervalMs;
  uint32_t readTotalPerByteMs;
  uint32_t readTotalConstantMs;
  uint32_t writeTotalPerByteMs;
  uint32_t writeTotalConstantMs;
};

// Storage for the platform's device-control record (a DCB on Win32).
struct LineSettings {
  alignas(4) unsigned char raw[28];
};

enum class Parity : uint8_t { None, Odd, Even };
enum class StopBits : uint8_t { One, OnePointFive, Two };

enum class ReadResult {
  Ok,         // `got` bytes arrived (possibly 0 after the timeouts)
  Cancelled,  // CancelRead() ended the wait; `got` bytes arrived before it
  Failed,     // the port reported an error
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;  // closes the port

  virtual bool SetupQueues(uint32_t inBytes, uint32_t outBytes) = 0;
  // Reads the current timeouts (the values are not needed) and sets these.
  virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
  // Reads the line settings into `line`, changes baud rate and framing and
  // applies the record; every other field stays as the port reported it.
  virtual bool ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits, Parity parity,
                             StopBits stopBits) = 0;
  // Changes only the rate, keeping the framing ConfigureLine applied (the
  // driver takes the actual rate: 1 000 000 and 2 000 000 included).
  virtual bool SetBaud(uint32_t baud) = 0;
  virtual bool FlushOutput() = 0;
  // Discards everything in the receive and transmit queues.
  virtual bool Purge() = 0;
  // Blocks under the timeouts; safe to run on one thread while another
  // calls CancelRead().
  virtual ReadResult Read(void* buffer, uint32_t length, uint32_t* got) = 0;
  virtual bool Write(const void* data, uint32_t length, uint32_t* written) = 0;
  // Ends a read in progress, and every later one, promptly. Thread-safe.
  virtual void CancelRead() = 0;
  // False once the device has gone (unplugged adapter, hung-up pty).
  virtual bool StillThere() = 0;
  // Whether a read that sees bytes coming sleeps until the rest can have
  // come at the line rate (read_pacing.h; on by default, right for a
  // stream). A device that answers requests over USB, each reply arriving
  // whole within a frame or two, turns it off: a read then takes the reply
  // the moment it is there instead of sleeping for line time it never needs.
  virtual void PaceReads(bool paced) { (void)paced; }
};

// The serial ports this machine has, for a user who named the wrong one:
// "COMn" for each port a COM number reaches, in ascending order, then (on
// POSIX) the path of each serial device no COM number reaches.
std::vector<std::string> ListSerialPorts();

// What OpenSerialPort opens for a "\\.\COMn" name: natively the device
// file it maps to, on Win32 the name itself; empty when it maps to none.
std::string SerialPortDevice(const char* name);

// Opens the named port ("\\.\COM3" style) for exclusive read/write access.
// Returns null and sets `error` (the OS error code) when it cannot be opened.
std::unique_ptr<SerialPort> OpenSerialPort(const char* name, uint32_t* error);

// ---- Threads and time ----------------------------------------------------

struct Thread;
using ThreadMain = uint32_t (*)(void* argument);

// Starts `main(argument)` at once with the default stack; null on failure.
Thread* StartThread(ThreadMain main, void* argument);
bool SetTimeCriticalPriority(Thread* thread);
// Waits up to `timeoutMs` for the thread to end; true when it has ended.
bool WaitThread(Thread* thread, uint32_t timeoutMs);
// Releases the handle; the thread must have ended or be left running detached.
void CloseThread(Thread* thread);
void SleepMs(uint32_t ms);
uint64_t MonotonicMs();
// The same clock in microseconds, for stamping events a few milliseconds apart.
uint64_t MonotonicUs();

// ---- Module, user interface, debugging -----------------------------------

// Writes the file name of the module holding `addressInModule` into `buffer`
// (`size` bytes including the terminator). False when it cannot be read; the
// buffer then holds whatever the query left there.
bool ModuleFileName(const void* addressInModule, char* buffer, uint32_t size);

// An information message box with one OK button and no owner; returns its result.
int32_t MessageBoxInfo(const char* text, const char* caption);
void DebugOutput(const char* text);

// ---- Files ---------------------------------------------------------------

// The characters that end a directory's name in a path: "\\" on Windows;
// natively "/" and "\\" too, so Windows-style names behave as they do there.
const char* DirectorySeparators();

// Opens a file as fopen does (the mode chooses text or binary); null with
// errno set when it cannot be opened. The settings file is reached only
// through here, so a test can make one open fail.
std::FILE* OpenFile(const char* path, const char* mode);
// Pushes what the stream holds down to the disk; false when that fails.
bool SyncFile(std::FILE* file);
// Cuts the file off where the flushed stream stands, so a shorter text
// written over a longer one leaves nothing of it behind.
bool TruncateHere(std::FILE* file);
// True when `path` is a file the user has marked as not to be written: the
// read-only attribute on Windows; natively a file this user may not write,
// and for root (whom permissions do not stop) one without any write bit.
bool IsReadOnlyFile(const char* path);
// Puts the file `from` in the place of `to` in one step. Where `to` exists
// the result keeps its identity (Windows: ACL, attributes, creation time;
// natively mode and owner where permitted). False when that cannot be done
// (natively also when `to` is a link or not a file): `from` is then still
// there and `to` as it was, short of a failure Windows reports only after
// removing `to`.
bool ReplaceFileKeepingIdentity(const char* from, const char* to);
// Creates `path` for writing in binary, only when no file of that name
// exists (one step, so nothing that appears meanwhile is overwritten); null
// with errno set (EEXIST when the name is taken) otherwise.
std::FILE* CreateNewFile(const char* path);

// ---- Seams for tests -----------------------------------------------------
// Replace the OS call when set; null restores it.
using ModuleFileNameFn = bool (*)(const void* addressInModule, char* buffer, uint32_t size);
using MessageBoxFn = int32_t (*)(const char* text, const char* caption);
using DebugOutputFn = void (*)(const char* text);
using OpenSerialPortFn = std::unique_ptr<SerialPort> (*)(const char* name, uint32_t* error);
using OpenFileFn = std::FILE* (*)(const char* path, const char* mode);

void OverrideModuleFileName(ModuleFileNameFn fn);
void OverrideMessageBox(MessageBoxFn fn);
void OverrideDebugOutput(DebugOutputFn fn);
void OverrideOpenSerialPort(OpenSerialPortFn fn);
void OverrideOpenFile(OpenFileFn fn);

}  // namespace platform
