#include "dsp/chain.h"

#include "dsp/effects.h"

bool ProcessBlock(std::uint8_t* data, std::int32_t size, std::int32_t expectedSize,
                  const TEffectSettings& settings) noexcept {
  if (size != expectedSize || expectedSize != BlockSize || data == nullptr) return false;
  const TSampleBlock block(data, BlockSize);
  if (settings.DistortionOn) Distortion(block, settings.DistortionAmount);
  if (settings.VolumeOn) Volume(block, settings.VolumeAmount);
  if (settings.RobotDistOn) RobotDist(block, settings.RobotDistAmount);
  if (settings.NoiseGateOn) NoiseGate(block, settings.NoiseGateAmount);
  if (settings.PitchOn) Pitch(block, settings.PitchAmount);
  if (settings.BumpyOn) Bumpy(block, settings.BumpyAmount);
  if (settings.BumpybackOn) Bumpyback(block, settings.BumpybackAmount);
  return true;
}
