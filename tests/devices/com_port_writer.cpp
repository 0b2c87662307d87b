#include "com_port_writer.h"

#include <windows.h>

namespace device_test {

bool WriteToComPort(int com, const std::string& bytes, std::string* error) {
  const std::string name = "\\\\.\\COM" + std::to_string(com);
  HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + name + ": error " + std::to_string(GetLastError());
    return false;
  }
  DCB line{};
  line.DCBlength = sizeof line;
  bool ok = GetCommState(port, &line);
  line.BaudRate = CBR_115200;
  line.ByteSize = 8;
  line.Parity = NOPARITY;
  line.StopBits = ONESTOPBIT;
  ok = ok && SetCommState(port, &line);
  DWORD written = 0;
  ok = ok && WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
       written == bytes.size();
  if (!ok) *error = "writing " + name + " failed: error " + std::to_string(GetLastError());
  CloseHandle(port);
  return ok;
}

}  // namespace device_test
