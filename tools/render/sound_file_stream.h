// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/render/sample_stream.h"

#include <cstdint>
#include <memory>
#include <string>

// The sample rate the chain works at, in samples per second.
inline constexpr int RenderSampleRate = 44100;

// A sample as libsndfile normalises it (-1.0 up to 1.0) as an unsigned 8-bit
// sample: round(x * 128), half to even, limited to -128..127, plus 128.
// The bytes of an 8-bit unsigned file come through unchanged; NaN gives 128.
std::uint8_t ToUnsigned8(double normalised) noexcept;

// Any sound file that libsndfile reads, its channels mixed to mono and its
// rate converted to 44100 Hz (see TMonoConverter).
std::unique_ptr<TSampleSource> OpenSoundFileSource(const std::string& path);

// A mono 44100 Hz file: WAV of unsigned 8-bit PCM, or FLAC of 16-bit samples.
std::unique_ptr<TSampleSink> OpenSoundFileSink(const std::string& path, TOutputFormat format);
