// The values the serial link takes from outside the scope: the COM port
// Connect opens, which protocol it tries and which IO pin a Bus Pirate
// 5/5XL/6 is read on. The link owns them; the settings load writes them and
// the save reads them back.
#pragma once

#include <cstdint>

#include "session/device_session.h"

namespace voltlink {

// 3 until a settings file says otherwise.
extern int32_t comPortNumber;
// Auto until a settings file says otherwise.
extern session::ProtocolChoice deviceProtocol;
// 0 (IO0) until a settings file says otherwise.
extern int32_t ioPin;
// The sampling period the host chose (an index into bitbang::kLinkRates): 0
// until SetSamplingPeriod says otherwise; the next Connect uses it.
extern uint32_t linkRateIndex;

}  // namespace voltlink
