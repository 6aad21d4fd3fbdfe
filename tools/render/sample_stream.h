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
// libsndfile reads, mono at 44100 Hz, converted to unsigned 8-bit.
// Throws TRenderError when the input cannot be opened or has another format.
std::unique_ptr<TSampleSource> OpenSampleSource(const std::string& path, bool raw);

// raw: headerless bytes, "-" for standard output. Otherwise a WAV file,
// unsigned 8-bit PCM, mono, 44100 Hz. A named file is written under a
// temporary name beside it and takes its name only in Finish.
std::unique_ptr<TSampleSink> OpenSampleSink(const std::string& path, bool raw);
