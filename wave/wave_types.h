// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The types both wave components share: the device choice and the data event.

#include "platform/api/component.h"

#include <cstdint>
#include <functional>

// Which device a component opens: the system's wave mapper (the sound server's
// default source or sink) or device 0 to 9.
enum TEWDev : std::uint8_t {
  wvMapper,
  wvDevice0,
  wvDevice1,
  wvDevice2,
  wvDevice3,
  wvDevice4,
  wvDevice5,
  wvDevice6,
  wvDevice7,
  wvDevice8,
  wvDevice9,
};

// A recorded buffer: data points at its first byte (the handler may change the
// bytes in place; the buffer is the recorder's again once the handler
// returns), size is the number of bytes recorded, above 0.
using TEWDataEvent = std::function<void(TObject* sender, char* data, std::int32_t size)>;
