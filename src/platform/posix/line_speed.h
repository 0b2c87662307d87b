// A tty's exact line speeds through Linux's termios2 (TCGETS2/TCSETS2),
// which reach the rates the classic B-constants do not and set the input
// speed with the output speed: after a rate set this way, a classic
// tcsetattr can leave the input speed behind.
#pragma once

#include <cstdint>

namespace platform::os {

// True when both speeds of `fd` are `baud`.
bool LineSpeedIs(int fd, uint32_t baud);
// Sets both speeds to `baud` (BOTHER); true when the tty took it.
bool SetLineSpeed(int fd, uint32_t baud);

}  // namespace platform::os
