// The Bus Pirate v3's faster link: a device brought to its terminal prompt
// at 115200 from wherever it was (bitbang mode, a stream, a fast rate an
// earlier session left it at), the `b` command that moves the link to
// 1 or 2 Mbaud, and bitbang mode entered there. Every step sends only
// bytes that cannot act on the device's pins when it hears them at a
// rate other than the host's: zeros and line ends at a rate no faster than
// the device's, a space only where zeros found no bitbang mode.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "protocol/link_rates.h"
#include "session/device_session.h"

namespace voltlink::session {

enum class PromptFound {
  AtPrompt,    // the terminal prompt, at 115200
  LegacyMode,  // a Bus Pirate 5/5XL/6 in legacy binary mode: no terminal to reach
  Nothing,     // no Bus Pirate terminal answered, at any rate
};

// In order: a line end at 115200 (a prompt answers; the speed menu's
// "Adjust your terminal" gets its space); zeros 1 ms apart at 115200 until
// "BBIO1", then the exit command; the recovery from a fast rate. The port
// is left at 115200.
PromptFound FindPrompt(platform::SerialPort& port, LogSink log);

// A device left at 1 or 2 Mbaud: at each fast rate zeros until "BBIO1",
// then (a device still waiting for its space) a space and zeros, at each
// rate again; once found, the exit command resets it to 115200, where its
// banner is waited for. False when nothing answered: only a replug helps.
// The port is left at 115200.
bool RecoverFromFastLink(platform::SerialPort& port, LogSink log);

struct LinkSwitch {
  bool switched = false;  // at `link`, at the prompt; else the port is at 115200
  // "Space to continue" came whole: not a v3 with v6.1, whose UART changes
  // under it (a v4 keeps its pace whatever the link).
  bool wholeAnswer = false;
};

// From the prompt at 115200: the `b` command, the port to the new rate,
// the space the device waits for.
LinkSwitch SwitchLink(platform::SerialPort& port, const bitbang::LinkRate& link, LogSink log);

// From the prompt: the zeros 1 ms apart that enter bitbang mode, at the
// port's rate. True at "BBIO".
bool EnterBitbangFromPrompt(platform::SerialPort& port, LogSink log);

}  // namespace voltlink::session
