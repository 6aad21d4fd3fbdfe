// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listening to what the program plays: a recording of pspk.monitor on the
// private sound server, and looking for known bytes in it.

#include "platform/testing/pulse_simple_io.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Records pspk.monitor once the sink's monitor delivers (an idle null sink
// may start it late); null when the server refused.
std::unique_ptr<SimpleRecording> RecordProgramOutput(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until `bytes` stand somewhere in the recording.
bool WaitForBytes(const SimpleRecording& output, std::span<const std::uint8_t> bytes,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
