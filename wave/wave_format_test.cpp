// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_format.h"

#include <gtest/gtest.h>

namespace {

// One input row and the fields expected from it. The text in what becomes the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct FormatCase {
  const char* what;
  std::int32_t channels, samples, bits;
  WORD nChannels, wBitsPerSample, nBlockAlign;
  DWORD nAvgBytesPerSec;
};

class WaveFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WaveFormat, IsBuiltFromChannelsSamplesAndBits) {
  const FormatCase& c = GetParam();
  const WAVEFORMATEX f = BuildWaveFormat(c.channels, c.samples, c.bits);
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, c.nChannels);
  // The cast mirrors the builder's: a rate of -1 is expected as 0xFFFFFFFF.
  EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(c.samples));
  EXPECT_EQ(f.wBitsPerSample, c.wBitsPerSample);
  EXPECT_EQ(f.nBlockAlign, c.nBlockAlign);
  EXPECT_EQ(f.nAvgBytesPerSec, c.nAvgBytesPerSec);
  EXPECT_EQ(f.cbSize, 0);
}

// Worked rows: stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a block and 4 * 44100 = 176400 bytes a
// second. Four bits give 4 / 8 = 0, which makes the byte rate 0 as well. 65537 channels is
// 0x10001, so 1 is kept. In the last row 8 * 0x7FFFFFFF is 0x3FFFFFFF8, which loses its top bits.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveFormat,
    ::testing::Values(FormatCase{"defaults", 1, 8000, 8, 1, 8, 1, 8000},
                      FormatCase{"main_window", 1, 44100, 8, 1, 8, 1, 44100},
                      FormatCase{"stereo_16_bits", 2, 44100, 16, 2, 16, 4, 176400},
                      FormatCase{"four_bits_round_toward_zero", 1, 8000, 4, 1, 4, 0, 0},
                      FormatCase{"channels_keep_low_16_bits", 65537, 8000, 8, 1, 8, 1, 8000},
                      FormatCase{"bits_keep_low_16_bits", 1, 8000, 65536 + 16, 1, 16, 2, 16000},
                      // 65535 x 65535 wraps to -131071 as a signed 32-bit product; div 8 is
                      // -16383, whose low 16 bits are 0xC001.
                      FormatCase{"product_wraps_as_signed", 65535, 2, 65535, 65535, 65535, 0xC001, 2u * 0xC001},
                      // Samples per second taken as unsigned 32 bits; the byte rate keeps its low 32 bits.
                      FormatCase{"negative_rate", 1, -1, 8, 1, 8, 1, 0xFFFFFFFFu},
                      FormatCase{"byte_rate_wraps", 4, 0x7FFFFFFF, 16, 4, 16, 8, 0xFFFFFFF8u}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DeviceId, MapperAndDevicesZeroToNine) {
  EXPECT_EQ(DeviceIdFor(wvMapper), WAVE_MAPPER);
  EXPECT_EQ(static_cast<std::int32_t>(DeviceIdFor(wvMapper)), -1);
  const TEWDev devices[] = {wvDevice0, wvDevice1, wvDevice2, wvDevice3, wvDevice4,
                            wvDevice5, wvDevice6, wvDevice7, wvDevice8, wvDevice9};
  for (UINT id = 0; id < 10; ++id) EXPECT_EQ(DeviceIdFor(devices[id]), id);
  // The enumeration ends at 10 for wvDevice9, so 11 is the first value past it, and 255 is the
  // largest its 8-bit type can hold.
  EXPECT_EQ(DeviceIdFor(static_cast<TEWDev>(11)), WAVE_MAPPER);
  EXPECT_EQ(DeviceIdFor(static_cast<TEWDev>(255)), WAVE_MAPPER);
}

}  // namespace
