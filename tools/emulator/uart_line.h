// Two UARTs on one line at different rates: what the receiver makes of
// the sender's bytes. A device left at 1 Mbaud hears a 115200 host's bytes
// as 0x00 or 0x80, a host at 115200 reads a fast device as noise; slower
// custom rates turn a host's bytes into pin commands. A pty carries no
// bits, so the emulator plays the line here from both ends' rates.
#ifndef VOLTLINK_EMULATOR_UART_LINE_H
#define VOLTLINK_EMULATOR_UART_LINE_H

#include <cstdint>
#include <string>

namespace emulator {

// Rates this close (a fraction of the sender's) still frame every byte:
// ±3 % worked against the firmware.
constexpr double kBaudTolerance = 0.03;

bool rates_match(double sender_baud, double receiver_baud);

// The bytes a receiver at `receiver_baud` takes from `bytes` sent back to
// back at `sender_baud` (8N1, idle line before and after). The receiver
// starts on a falling edge, rejects a start bit that is high again half a
// bit later, samples each bit at its middle and keeps a byte whose stop bit
// is missing, as the PIC's FIFO does.
std::string received_as(const std::string& bytes, double sender_baud, double receiver_baud);

}  // namespace emulator

#endif
