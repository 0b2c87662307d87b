// Bytes to a COM port from the test program itself, past the plug-in: what
// another host would have sent. Apart from the plug-in's headers, whose
// names collide with <windows.h>.
#pragma once

#include <string>

namespace device_test {

// Opens COM<com> at 115200 8N1, writes `bytes` and closes it; false with
// the reason in `error` when any step fails.
bool WriteToComPort(int com, const std::string& bytes, std::string* error);

}  // namespace device_test
