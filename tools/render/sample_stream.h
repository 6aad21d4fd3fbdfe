// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Unsigned 8-bit mono samples read from a raw byte stream or a sound file.
class TSampleSource {
 public:
  virtual ~TSampleSource() = default;
  // Fills as much of `samples` as the input still holds and returns how
  // many it filled; less than the span only at the end of the input.
  // Throws TRenderError when reading fails.
  virtual std::size_t Read(std::span<std::uint8_t> samples) = 0;
  // What was done to the input to make it mono at 44100 Hz, such as
  // "stereo 48000 Hz -> mono 44100 Hz"; empty when nothing was.
  virtual std::string Conversion() const { return {}; }
  // Once Read has reached the end: how much less the input held than its
  // header gives, as "in.wav: ends after 0.52 s of the 8.03 s its header
  // gives"; empty when it held all of it, or has no header that tells.
  virtual std::string Shortfall() const { return {}; }
};

// Unsigned 8-bit mono samples written to a raw byte stream or a WAV file.
class TSampleSink {
 public:
  virtual ~TSampleSink() = default;
  // Both throw TRenderError when writing fails.
  virtual void Write(std::span<const std::uint8_t> samples) = 0;
  // Completes the output; until then a named output file does not exist.
  virtual void Finish() = 0;
};

// raw: headerless bytes, "-" for standard input. Otherwise a sound file that
// libsndfile reads, mixed to mono, converted to 44100 Hz and to unsigned 8-bit.
// Throws TRenderError when the input cannot be opened or has another format.
std::unique_ptr<TSampleSource> OpenSampleSource(const std::string& path, bool raw);

// The kind of a named output sound file, mono at 44100 Hz.
enum class TOutputFormat {
  Wav,   // unsigned 8-bit PCM
  Flac,  // 16-bit, each sample the 8-bit one times 256
};

// raw: headerless bytes, "-" for standard output. Otherwise a sound file of
// that format. A named file is written under a temporary name beside it and
// takes its name only in Finish.
std::unique_ptr<TSampleSink> OpenSampleSink(const std::string& path, bool raw, TOutputFormat format);
