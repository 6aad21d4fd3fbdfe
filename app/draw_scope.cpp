// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/draw_scope.h"

#include "dsp/rounding.h"
#include "platform/vcl/gif_animator.h"
#include "platform/vcl/paint_box.h"

namespace {

constexpr int kZeroLevel = 128;
constexpr std::int64_t kFullScale = 128;  // a deviation of 128 spans the box's height
constexpr std::int64_t kLevelPerFrame = 700;
constexpr std::int32_t kLoudestFrame = 8;

}  // namespace

void DrawScope(TPaintBox& box, TRxGIFAnimator& meter, const std::uint8_t* data, std::int32_t size) {
  if (data == nullptr || size < 1) return;
  const int width = box.Width();
  const int height = box.Height();
  TCanvas& canvas = box.Canvas();

  canvas.Brush.Color = clNavy;
  canvas.Pen.Color = clBlack;
  canvas.Rectangle(0, 0, width, height);
  canvas.Pen.Color = clYellow;

  const int mid = height / 2;
  std::int32_t level = 0;  // sum of s - 127 over the visited samples s >= 128
  for (int x = 0; x < width; ++x) {
    const auto index = static_cast<std::int64_t>(x) * size / width;
    const int sample = data[index];
    canvas.MoveTo(x, mid);
    const auto stroke = RoundHalfEvenQuotient(std::int64_t{sample - kZeroLevel} * height, kFullScale);
    canvas.LineTo(x, static_cast<int>(mid - stroke));
    if (sample >= kZeroLevel) level += sample - (kZeroLevel - 1);
  }
  box.Flush();  // the drawing shows now; the meter's new frame at the next paint

  const auto frame = RoundHalfEvenQuotient(level, kLevelPerFrame);
  meter.SetFrameIndex(static_cast<std::int32_t>(frame > kLoudestFrame ? kLoudestFrame : frame));
}
