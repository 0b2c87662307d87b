// The timeouts the plug-in reads and writes a device's port with, one record
// per way of talking to it. In the Win32 COMMTIMEOUTS sense: a read returns
// when its buffer is full, `readIntervalMs` after the last byte, or after
// readTotalPerByteMs * requested + readTotalConstantMs in all.
#pragma once

#include "platform/platform.h"

namespace voltlink::session {

// The bitbang stream (a v3/v4): a read returns 100 ms after the last byte,
// or after 10 ms per requested byte + 40 ms in all; a write gives up after
// 600 ms. The port is opened with these and every other way returns to them.
constexpr platform::SerialTimeouts kBitbangTimeouts{100, 10, 40, 0, 600};

// A text dialogue at the terminal prompt (switching a v3's link rate): the
// reads end within a few milliseconds, so each answer is looked at as it comes.
constexpr platform::SerialTimeouts kDialogueTimeouts{1, 0, 2, 0, 600};

// The binary interface (a Bus Pirate 5/5XL/6): a read ends 20 ms after its
// last byte (a frame shorter than asked for has ended: a reply arrives within
// one or two 1 ms USB frames), and after 100 ms in all, so the presence of
// the port is checked that often while the device is quiet.
constexpr platform::SerialTimeouts kBpioTimeouts{20, 0, 100, 0, 600};

}  // namespace voltlink::session
