// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The size in bytes that a RIFF WAVE file's header gives its samples: the
// size field of its first "data" chunk, found by walking the chunks from the
// start of the file as libsndfile does. libsndfile itself reports a length
// cut to what the file holds, so a file cut short cannot be told from it.
// Nothing for a file of another kind, one without a data chunk, or the sizes
// 0 and 0xFFFFFFFF, which a writer that cannot know the length leaves.
std::optional<std::uint32_t> WavDataSize(const std::string& path);
