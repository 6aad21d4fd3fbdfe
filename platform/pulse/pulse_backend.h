// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device backend on the desktop's sound server. Install it at start-up
// with SetWaveBackend(MakePulseBackend()). The server is the one the
// environment names (PULSE_SERVER) or the session's default.

#include "platform/api/wave_backend.h"

#include <memory>

std::unique_ptr<WaveBackend> MakePulseBackend();
