// The Bus Pirate v3's faster link: its terminal's `b` command sets the
// UART's baud register (BRG), the 0x15 stream is paced only by that UART,
// so at 1 and 2 Mbaud it streams many times faster than at 115200. These
// are the wire facts both ends share: the rates, the command and the
// answers the v6.1 firmware really sends. Header only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/bitbang_wire.h"

namespace bitbang {

// Baud = kUartClockHz / (BRG + 1): Fcy 16 MHz with the high-speed divider.
constexpr uint32_t kUartClockHz = 4000000;
// Every boot starts here: 114 286 baud, which a 115200 host matches.
constexpr uint16_t kBootBrg = 34;

constexpr uint32_t DeviceBaud(uint16_t brg) { return kUartClockHz / (uint32_t{brg} + 1); }

// One link the host can choose: the rate both ends use, the baud register
// that gives it on the device, and the nominal samples/s it streams at (the
// host's time axis).
struct LinkRate {
  uint32_t baud;
  uint16_t brg;
  uint32_t samplesPerSecond;
};

// Index 0 is the link every device starts on. The fast ones are the only
// rates of 1 Mbaud and up that both the PIC and an FT232R make exactly
// (921600 against BRG 3 fails); slower custom rates are never used, since a
// 115200 host's bytes reach a device at 444k or 235k as pin and power
// commands.
constexpr LinkRate kLinkRates[] = {
    {kBaud, kBootBrg, kSamplesPerSecond},
    {1000000, 3, 49000},
    {2000000, 1, 89000},
};
constexpr size_t kLinkRateCount = sizeof kLinkRates / sizeof kLinkRates[0];

// ---- the switch, from the terminal prompt ---------------------------------
// "b", menu item 10 ("BRG raw value") and the raw value, on one line with
// a single terminator.
constexpr char kBaudCommandFormat[] = "b 10 %u\n";
// The firmware's answer that the new rate is about to take effect. Its next
// line, "Space to continue", is cut short on a v3: v6.1 re-initialises the
// UART before its text has left, so only this part is certain to arrive.
constexpr char kAdjustTerminal[] = "Adjust your terminal";
constexpr char kSpaceToContinue[] = "Space to continue\r\n";
// What the firmware waits for, forever, at the new rate before it goes on.
constexpr uint8_t kSpace = ' ';
// Every terminal prompt ends so ("HiZ>", the menus' "(9)>").
constexpr char kPromptEnd = '>';
constexpr char kHiZPrompt[] = "HiZ>";
// The host switches its port this long after the answer began: the device
// has re-initialised its UART by then.
constexpr uint32_t kSwitchSettleMs = 5;
// At the prompt the zeros may come 1 ms apart, and a device left in an
// unknown state gets a few more than the prompt needs.
constexpr uint32_t kZeroGapMs = 1;
constexpr int kRecoveryZeros = 25;

}  // namespace bitbang
