// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What kind of file INPUT is, from its path. Throws TRenderError naming it
// (`name`, such as "INPUT 'in.wav'") when it cannot be looked at or is a
// directory, which no reading would make sense of.
enum class TInputKind {
  RegularFile,  // whose length is known: its header can be checked against it
  Stream,       // a pipe, a FIFO or a device, read once from start to end
};
TInputKind InspectInput(const std::string& path, const std::string& name);
