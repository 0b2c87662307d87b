// The one value the serial link takes from outside the scope: the COM port
// Connect opens. The link owns it; the settings load writes it and the save
// reads it back.
#pragma once

#include <cstdint>

namespace voltlink {

// 3 until a settings file says otherwise.
extern int32_t comPortNumber;

}  // namespace voltlink
