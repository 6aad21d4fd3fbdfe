// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/program_output.h"

#include "tests/support/wait_for.h"

#include <algorithm>

// Opens a recording of pspk.monitor and polls it for its first data, and later for a given run of
// bytes.
std::unique_ptr<SimpleRecording> RecordProgramOutput(std::chrono::milliseconds timeout) {
  auto output = std::make_unique<SimpleRecording>("pspk.monitor");
  if (!WaitFor([&] { return output->size() > 0 || !output->ok(); }, timeout) || !output->ok()) return nullptr;
  return output;
}

bool WaitForBytes(const SimpleRecording& output, std::span<const std::uint8_t> bytes,
                  std::chrono::milliseconds timeout) {
  return WaitFor(
      [&] {
        // Each poll searches the whole recording again, so a run that was only partly there at one
        // poll is found at a later one.
        const std::vector<std::uint8_t> recorded = output.snapshot();
        return std::search(recorded.begin(), recorded.end(), bytes.begin(), bytes.end()) != recorded.end();
      },
      timeout, std::chrono::milliseconds(20));
}
