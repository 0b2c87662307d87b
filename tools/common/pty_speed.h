// The speeds the host set on a pty's slave, read from the master: a pty
// carries the host's termios, so a device played on it can pace itself at
// its own baud and tell when the host's differs. POSIX only (Linux's
// TCGETS2 gives the exact integer rates, BOTHER ones included).
#pragma once

#include <cstdint>

namespace common {

struct LineSpeeds {
  std::uint32_t host_sends = 0;     // the slave's output speed
  std::uint32_t host_receives = 0;  // its input speed
};

// False when the speeds cannot be read (the pty has gone).
bool read_line_speeds(int master_fd, LineSpeeds& out);

}  // namespace common
