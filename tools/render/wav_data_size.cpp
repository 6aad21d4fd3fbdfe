// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/wav_data_size.h"

#include <array>
#include <fstream>
#include <string_view>

namespace {

// Walks a RIFF file's chunks from the start to the first data chunk, reading id and size together
// and seeking past other bodies. LittleEndian32 assembles the size by shifts, so the machine's
// byte order does not matter.
std::uint32_t LittleEndian32(const std::array<char, 8>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::optional<std::uint32_t> WavDataSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, 8> head{};  // a chunk's id and size
  std::array<char, 4> form{};
  if (!file.read(head.data(), head.size()) || !file.read(form.data(), form.size()) ||
      std::string_view(head.data(), 4) != "RIFF" || std::string_view(form.data(), 4) != "WAVE")
    return std::nullopt;
  while (file.read(head.data(), head.size())) {
    const std::uint32_t size = LittleEndian32(head, 4);
    if (std::string_view(head.data(), 4) == "data") {
      if (size == 0 || size == 0xFFFFFFFF) return std::nullopt;
      return size;
    }
    // Size 5 skips 6 bytes. Widening first keeps sizes near 4 GiB from wrapping; a skip past the
    // end makes the next read fail.
    file.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);  // chunks are padded to even sizes
  }
  return std::nullopt;
}
