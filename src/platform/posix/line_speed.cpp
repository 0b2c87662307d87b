// The kernel's termios2 lives in <asm/termbits.h>, which clashes with the C
// library's <termios.h>: this file includes only the former.
#include "platform/posix/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::os {

bool LineSpeedIs(int fd, uint32_t baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  return t.c_ispeed == baud && t.c_ospeed == baud;
}

bool SetLineSpeed(int fd, uint32_t baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &t) != 0) return false;
  return LineSpeedIs(fd, baud);
}

}  // namespace platform::os
