// The calls each OS implementation provides behind the seams of overrides.cpp.
#pragma once

#include "platform/platform.h"

namespace platform::os {
bool ModuleFileName(const void* addressInModule, char* buffer, uint32_t size);
int32_t MessageBoxInfo(const char* text, const char* caption);
void DebugOutput(const char* text);
std::unique_ptr<SerialPort> OpenSerialPort(const char* name, uint32_t* error);
}  // namespace platform::os
