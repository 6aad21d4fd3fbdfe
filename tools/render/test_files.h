// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Files for the renderer's tests: WAV files built byte by byte, so that any
// field can hold any value; whole files written and read; a scratch folder.

using TBytes = std::vector<std::uint8_t>;

void PutLittleEndian(TBytes& bytes, std::uint64_t value, int width);
void PutText(TBytes& bytes, const std::string& text);

struct TChunk {
  std::string Id;  // four characters
  TBytes Body;
  std::optional<std::uint32_t> DeclaredSize;  // the size field, when it lies about the body
};

// A RIFF file: "RIFF", its size, the form type and the chunks, each padded to
// an even length as RIFF wants.
TBytes RiffFile(const std::vector<TChunk>& chunks, const std::string& form = "WAVE",
                std::optional<std::uint32_t> declaredSize = {});

// The fields of a format chunk; block align and byte rate follow from the
// others unless given.
struct TFormat {
  std::uint16_t Tag = 1;  // PCM
  std::uint16_t Channels = 1;
  std::uint32_t Rate = 44100;
  std::uint16_t Bits = 8;
  std::optional<std::uint16_t> Align{};
  std::optional<std::uint32_t> ByteRate{};
  TBytes Extension{};  // after the 16 basic bytes, with its own size field
};

TChunk FormatChunk(const TFormat& format);
TChunk DataChunk(TBytes samples, std::optional<std::uint32_t> declaredSize = {});

// A WAV file of a format chunk and a data chunk holding these sample bytes
// (interleaved frames); by default 8-bit unsigned mono at 44100 Hz.
TBytes WavFile(const TBytes& sampleBytes, const TFormat& format = {});

// 16-bit signed samples as the little-endian bytes of a data chunk.
TBytes Pcm16Bytes(std::span<const std::int16_t> samples);

void WriteBytes(const std::filesystem::path& path, const TBytes& bytes);
TBytes ReadBytes(const std::filesystem::path& path);

// A new, empty folder under the test's temporary folder, removed with all it
// holds when the object goes.
class TScratchFolder {
 public:
  TScratchFolder();
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path& Root() const noexcept { return root_; }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

// frames / rate with two decimals, as the renderer writes lengths: "0.52".
std::string SecondsText(std::int64_t frames, int rate);

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

// A sound file as libsndfile reads it, each sample as the unsigned 8-bit
// value of its top byte (exact for 8-bit files and for 16-bit files whose
// low bytes are 0, as the renderer writes them). Fails the test and holds
// no samples when libsndfile cannot open it.
struct TSoundFileContents {
  SF_INFO Info{};
  TBytes Samples;  // interleaved frames
};
TSoundFileContents ReadSoundFile(const std::filesystem::path& path);
