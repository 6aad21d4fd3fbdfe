// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/render/sample_stream.h"

#include <memory>
#include <string>

// Headerless unsigned 8-bit bytes; "-" is standard input or output.
std::unique_ptr<TSampleSource> OpenRawSource(const std::string& path);
std::unique_ptr<TSampleSink> OpenRawSink(const std::string& path);
