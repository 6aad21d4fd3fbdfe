// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/gif_animator.h"

#include "platform/vcl/testing/drawing_test_window.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

// Checks the animator inside a real window by comparing what the window shows with frames read
// separately from the same GIF. Most tests share a fixture that loads the meter picture and shows
// the window before the test body starts. Paint counters tell whether the control or the window
// beneath was repainted. Because update() only asks for a paint, the tests wait for repaints
// before they look at the pixels or the counts.
const QString kMeter = QStringLiteral(QUARVEL_METER_GIF);

// Loads the picture before the window is shown. A failed ASSERT in SetUp keeps the test body from
// running, so the tests can rely on 16 frames and a visible window.
class GifAnimatorOnWindow : public testing::Test {
 protected:
  void SetUp() override {
    frames = ReadGifFrames(kMeter);
    ASSERT_EQ(frames.size(), 16u);
    ASSERT_TRUE(window.meter->LoadFromFile(kMeter));
    ASSERT_TRUE(window.ShowAndWait());
  }

  // The frame must be from 0 to 15, as it indexes the vector unchecked.
  bool Shows(int frame) const {
    return window.ShowsPicture(DrawingTestWindow::kStandIn.meterAt, frames[static_cast<std::size_t>(frame)]);
  }

  std::vector<QImage> frames;
  DrawingTestWindow window;
};

TEST_F(GifAnimatorOnWindow, LoadsEveryFrameTakesThePictureSizeAndShowsFrameZero) {
  EXPECT_EQ(window.meter->FrameCount(), 16);
  EXPECT_EQ(window.meter->FrameIndex(), 0);
  EXPECT_EQ(window.meter->size(), QSize(31, 86));
  EXPECT_EQ(window.meter->pos(), DrawingTestWindow::kStandIn.meterAt);
  EXPECT_TRUE(Shows(0));
}

struct FrameChange {
  std::int32_t asked;
  std::int32_t taken;  // the frame afterwards, starting from frame 5
};

// GoogleTest finds this by argument type and uses it to print the parameter when a test fails.
void PrintTo(const FrameChange& change, std::ostream* out) {
  *out << "asked " << change.asked << ", taken " << change.taken;
}

class GifAnimatorFrameIndex : public GifAnimatorOnWindow, public testing::WithParamInterface<FrameChange> {};

TEST_P(GifAnimatorFrameIndex, TakesOnlyANewFrameInRangeAndRepaintsOnlyThen) {
  // Starting from 5 lets a refused value be told from a change to frame 0, which is also the frame
  // after loading.
  window.meter->SetFrameIndex(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(5); }));
  // Made only after frame 5 is on screen, so that the paint for that frame is not counted.
  PaintCounter meterPaints(window.meter);
  window.meter->SetFrameIndex(GetParam().asked);
  EXPECT_EQ(window.meter->FrameIndex(), GetParam().taken);
  EXPECT_EQ(meterPaints.paints, 0) << "a new frame shows at the next paint, not at once";
  ASSERT_TRUE(window.RepaintsDone());
  const bool changed = GetParam().taken != 5;
  EXPECT_EQ(meterPaints.paints > 0, changed);
  EXPECT_TRUE(Shows(GetParam().taken));
}

// Covers both ends of the range (0 and 15), the values just outside (-1 and 16), the current frame
// and the extremes of the integer type.
INSTANTIATE_TEST_SUITE_P(Values, GifAnimatorFrameIndex,
                         testing::Values(FrameChange{0, 0}, FrameChange{4, 4}, FrameChange{15, 15}, FrameChange{5, 5},
                                         FrameChange{-1, 5}, FrameChange{16, 5}, FrameChange{INT_MIN, 5},
                                         FrameChange{INT_MAX, 5}),
                         [](const auto& info) {
                           // Test names may not contain a minus sign, so -1 becomes "Minus1". The
                           // wider type is needed because negating INT_MIN would overflow a 32-bit
                           // integer.
                           const long long n = info.param.asked;
                           return (n < 0 ? "Minus" : "") + std::to_string(n < 0 ? -n : n);
                         });

TEST_F(GifAnimatorOnWindow, FrameShownSurvivesWindowRepaints) {
  window.meter->SetFrameIndex(6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(6); }));
  PaintCounter windowPaints(&window);
  window.update();
  ASSERT_TRUE(window.RepaintsDone());
  // Without a real repaint of the window the next check would prove nothing.
  ASSERT_GT(windowPaints.paints, 0);
  EXPECT_TRUE(Shows(6));
}

TEST_F(GifAnimatorOnWindow, LoadingAgainStartsAtFrameZero) {
  // Leaves frame 0 first, so that the return to it can be seen.
  window.meter->SetFrameIndex(7);
  ASSERT_TRUE(window.meter->LoadFromFile(kMeter));
  EXPECT_EQ(window.meter->FrameIndex(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(0); }));
}

TEST_F(GifAnimatorOnWindow, AutoSizeOffKeepsTheControlsSize) {
  TRxGIFAnimator fixed(&window);
  fixed.SetAutoSize(false);
  fixed.resize(50, 40);
  ASSERT_TRUE(fixed.LoadFromFile(kMeter));
  EXPECT_EQ(fixed.size(), QSize(50, 40));
  // With a picture already loaded, switching this on resizes the control at once, without another
  // load.
  fixed.SetAutoSize(true);
  EXPECT_EQ(fixed.size(), QSize(31, 86));
}

TEST_F(GifAnimatorOnWindow, LoadsFromAQtResource) {
  TRxGIFAnimator fromResource(&window);
  ASSERT_TRUE(fromResource.LoadFromFile(":/pictures/meter.gif"));
  EXPECT_EQ(fromResource.FrameCount(), 16);
  EXPECT_EQ(fromResource.size(), QSize(31, 86));
}

// What lies beneath the control is painted again only where the control lets
// it show through: an opaque picture covering the whole control hides it.
struct BeneathCase {
  const char* name;
  const char* picture;
  QSize fixedSize;  // empty: the control takes the picture's size
  bool opaque;      // the picture has no transparent pixel
  bool beneathRepainted;
};

void PrintTo(const BeneathCase& c, std::ostream* out) { *out << c.name; }

class GifAnimatorBeneath : public testing::TestWithParam<BeneathCase> {};

TEST_P(GifAnimatorBeneath, RepaintsWhatLiesBeneathOnlyWhereItShowsThrough) {
  const BeneathCase c = GetParam();
  DrawingTestWindow window;
  // A default QSize is -1 x -1 and counts as empty. For a fixed size, AutoSize has to be off
  // before the load, which would otherwise resize the control to the picture.
  if (!c.fixedSize.isEmpty()) {
    window.meter->SetAutoSize(false);
    window.meter->resize(c.fixedSize);
  }
  ASSERT_TRUE(window.meter->LoadFromFile(c.picture));
  ASSERT_TRUE(window.ShowAndWait());
  // Lets the paints caused by showing the window finish before the counters start.
  ASSERT_TRUE(window.RepaintsDone());
  PaintCounter beneath(&window);
  PaintCounter control(window.meter);
  window.meter->update();  // as a new frame asks for it
  // Qt paints from back to front, so once the control has painted, a paint of the window beneath
  // it has already been counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return control.paints > 0; }));
  EXPECT_EQ(beneath.paints > 0, c.beneathRepainted);
  const QImage shown = window.Shown();
  const QImage picture = ReadGifFrames(c.picture).front();
  const QPoint at = DrawingTestWindow::kStandIn.meterAt;
  // Compares only the part of the picture that fits in the control: 20 x 40 pixels in the smaller
  // control, 31 x 40 in the wider one. A picture with transparency is left out, since the
  // background shows in its pixels.
  if (c.opaque)
    EXPECT_TRUE(window.ShowsPicture(at, picture.copy(QRect(QPoint(), window.meter->size()) & picture.rect())));
  // Right of the picture, inside a control wider than it: the background.
  const QPoint past = at + QPoint(picture.width(), 0);
  // Holds only for the 50 pixel wide control; an unset size has width -1.
  if (c.fixedSize.width() > picture.width())
    EXPECT_EQ(shown.pixel(past), DrawingTestWindow::Background(past.x(), past.y()));
}

// The 50 x 40 control shows that opaque pixels alone are not enough: the strip to the right of the
// 31 pixel wide picture still needs the window beneath it.
INSTANTIATE_TEST_SUITE_P(
    Pictures, GifAnimatorBeneath,
    testing::Values(BeneathCase{"OpaqueAtItsSize", QUARVEL_METER_GIF, QSize(), true, false},
                    BeneathCase{"OpaqueInAWiderControl", QUARVEL_METER_GIF, QSize(50, 40), true, true},
                    BeneathCase{"OpaqueInASmallerControl", QUARVEL_METER_GIF, QSize(20, 40), true, false},
                    BeneathCase{"WithTransparency", QUARVEL_SMILE_GIF, QSize(), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadPicture {
  const char* name;
  QByteArray content;  // written to a file; empty name: no file at all
};

void PrintTo(const BadPicture& picture, std::ostream* out) { *out << picture.name; }

class GifAnimatorBadPicture : public testing::TestWithParam<BadPicture> {};

TEST_P(GifAnimatorBadPicture, FailsWithAMessageAndHoldsNoPicture) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(GetParam().name);
  // A null array means that no file is made, which differs from an array that is merely empty.
  if (!GetParam().content.isNull()) {
    // The file object ends with this block, which closes the file and writes out its content
    // before the animator reads it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
  }
  DrawingTestWindow window;
  ASSERT_TRUE(window.meter->LoadFromFile(kMeter));
  // With a good picture loaded and frame 3 chosen, the checks below show that the failed load
  // dropped both.
  window.meter->SetFrameIndex(3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(window.meter->LoadFromFile(path));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("cannot read the GIF picture"), std::string::npos) << message;
  EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
  EXPECT_EQ(window.meter->FrameCount(), 0);
  EXPECT_EQ(window.meter->FrameIndex(), 0);
  window.meter->SetFrameIndex(1);
  EXPECT_EQ(window.meter->FrameIndex(), 0);
  ASSERT_TRUE(window.ShowAndWait());
  // Lies within the 31 x 86 pixels the control took from the first picture. A failed load does not
  // resize it, so the background here means that nothing was drawn.
  const QPoint inside = DrawingTestWindow::kStandIn.meterAt + QPoint(15, 40);
  EXPECT_EQ(window.Shown().pixel(inside), DrawingTestWindow::Background(inside.x(), inside.y()));
}

// The last case gives its length, 8, because its content ends in a zero byte that would otherwise
// be taken for the end of the string.
INSTANTIATE_TEST_SUITE_P(Files, GifAnimatorBadPicture,
                         testing::Values(BadPicture{"missing.gif", QByteArray()},
                                         BadPicture{"text.gif", QByteArray("not a picture\n")},
                                         BadPicture{"cut.gif", QByteArray("GIF89a\x1f\x00", 8)}),
                         [](const auto& info) {
                           // Cuts the name at the dot, which a test name may not contain:
                           // "missing.gif" becomes "missing".
                           return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

}  // namespace
