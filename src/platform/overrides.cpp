// The OS-independent half of the platform layer: test seams that stand in
// front of the OS calls of the win32/ and posix/ implementations.
#include "platform/platform.h"

#include <atomic>

#include "platform/os.h"

namespace platform {
namespace {
std::atomic<ModuleFileNameFn> moduleFileNameFn{nullptr};
std::atomic<MessageBoxFn> messageBoxFn{nullptr};
std::atomic<DebugOutputFn> debugOutputFn{nullptr};
std::atomic<OpenSerialPortFn> openSerialPortFn{nullptr};
std::atomic<OpenFileFn> openFileFn{nullptr};
}  // namespace

void OverrideModuleFileName(ModuleFileNameFn fn) { moduleFileNameFn = fn; }
void OverrideMessageBox(MessageBoxFn fn) { messageBoxFn = fn; }
void OverrideDebugOutput(DebugOutputFn fn) { debugOutputFn = fn; }
void OverrideOpenSerialPort(OpenSerialPortFn fn) { openSerialPortFn = fn; }
void OverrideOpenFile(OpenFileFn fn) { openFileFn = fn; }

bool ModuleFileName(const void* addressInModule, char* buffer, uint32_t size) {
  if (ModuleFileNameFn fn = moduleFileNameFn) return fn(addressInModule, buffer, size);
  return os::ModuleFileName(addressInModule, buffer, size);
}

int32_t MessageBoxInfo(const char* text, const char* caption) {
  if (MessageBoxFn fn = messageBoxFn) return fn(text, caption);
  return os::MessageBoxInfo(text, caption);
}

void DebugOutput(const char* text) {
  if (DebugOutputFn fn = debugOutputFn) return fn(text);
  os::DebugOutput(text);
}

std::unique_ptr<SerialPort> OpenSerialPort(const char* name, uint32_t* error) {
  if (OpenSerialPortFn fn = openSerialPortFn) return fn(name, error);
  return os::OpenSerialPort(name, error);
}

// The C library's fopen is the same call on every platform.
std::FILE* OpenFile(const char* path, const char* mode) {
  if (OpenFileFn fn = openFileFn) return fn(path, mode);
  return std::fopen(path, mode);
}

}  // namespace platform
