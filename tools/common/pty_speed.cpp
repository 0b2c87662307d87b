// The kernel's termios2 lives in <asm/termbits.h>, which clashes with the C
// library's <termios.h>: this file includes only the former.
#include "common/pty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace common {

bool read_line_speeds(int master_fd, LineSpeeds& out) {
  struct termios2 t {};
  if (::ioctl(master_fd, TCGETS2, &t) != 0) return false;
  out.host_sends = t.c_ospeed;
  out.host_receives = t.c_ispeed;
  return true;
}

}  // namespace common
