// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

// Builds WAV files in memory byte by byte and moves whole files to and from disk for tests.
// WavFile joins the chunks from FormatChunk and DataChunk through RiffFile, which lays everything
// down with PutText and PutLittleEndian. Size fields follow the real lengths unless a declared
// value replaces them, so a header can contradict its contents. ReadSoundFile goes the other way
// through libsndfile, so written files are judged by a separate reader.
void PutLittleEndian(TBytes& bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

TBytes RiffFile(const std::vector<TChunk>& chunks, const std::string& form, std::optional<std::uint32_t> declaredSize) {
  TBytes body;
  PutText(body, form);
  for (const TChunk& chunk : chunks) {
    PutText(body, chunk.Id);
    // The size leaves out the id, the size field and the pad byte: a body of 3 bytes declares 3
    // but takes up 4.
    PutLittleEndian(body, chunk.DeclaredSize.value_or(static_cast<std::uint32_t>(chunk.Body.size())), 4);
    body.insert(body.end(), chunk.Body.begin(), chunk.Body.end());
    if (chunk.Body.size() % 2 != 0) body.push_back(0);
  }
  TBytes file;
  PutText(file, "RIFF");
  // Counts what follows this field. Four 8-bit samples give 4 + (8 + 16) + (8 + 4) = 40 in a file
  // of 48 bytes.
  PutLittleEndian(file, declaredSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TChunk FormatChunk(const TFormat& format) {
  const auto align = format.Align.value_or(static_cast<std::uint16_t>(format.Channels * format.Bits / 8));
  TBytes body;
  PutLittleEndian(body, format.Tag, 2);
  PutLittleEndian(body, format.Channels, 2);
  PutLittleEndian(body, format.Rate, 4);
  // Follows a given Align too. Stereo 16-bit at 44100 Hz has align 4, so 176400.
  PutLittleEndian(body, format.ByteRate.value_or(align * format.Rate), 4);
  PutLittleEndian(body, align, 2);
  PutLittleEndian(body, format.Bits, 2);
  // Without an extension the chunk stays at its 16 basic bytes, with no extension size field.
  if (!format.Extension.empty()) {
    PutLittleEndian(body, format.Extension.size(), 2);
    body.insert(body.end(), format.Extension.begin(), format.Extension.end());
  }
  return {"fmt ", body, {}};
}

TChunk DataChunk(TBytes samples, std::optional<std::uint32_t> declaredSize) {
  return {"data", std::move(samples), declaredSize};
}

TBytes WavFile(const TBytes& sampleBytes, const TFormat& format) {
  return RiffFile({FormatChunk(format), DataChunk(sampleBytes)});
}

TBytes Pcm16Bytes(std::span<const std::int16_t> samples) {
  TBytes bytes;
  for (const std::int16_t sample : samples) PutLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
  return bytes;
}

void WriteBytes(const fs::path& path, const TBytes& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TBytes ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TScratchFolder::TScratchFolder() {
  std::string pattern = (fs::path(::testing::TempDir()) / "render-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw fs::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
  root_ = pattern;
}

TScratchFolder::~TScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string SecondsText(std::int64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frames) / rate);
  return text;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  return names;
}

TSoundFileContents ReadSoundFile(const fs::path& path) {
  TSoundFileContents contents;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.Info);
  // EXPECT rather than ASSERT, which cannot return from a function with a result; the next line
  // leaves instead.
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return contents;
  const auto count = static_cast<sf_count_t>(contents.Info.frames * contents.Info.channels);
  std::vector<short> samples(static_cast<std::size_t>(count));
  EXPECT_EQ(sf_read_short(file, samples.data(), count), count);
  // -32768 gives 0, 0 gives 128 and 32767 gives 255.
  for (const short sample : samples) contents.Samples.push_back(static_cast<std::uint8_t>((sample >> 8) + 128));
  sf_close(file);
  return contents;
}
