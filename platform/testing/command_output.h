// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a shell command prints, for the helpers that drive the sound server
// through its command-line client.

#include <string>

// Runs `command` with /bin/sh and returns its standard output, empty when
// it could not be started.
std::string CommandOutput(const std::string& command);
