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

const QString kMeter = QStringLiteral(QUARVEL_METER_GIF);

class GifAnimatorOnWindow : public testing::Test {
 protected:
  void SetUp() override {
    frames = ReadGifFrames(kMeter);
    ASSERT_EQ(frames.size(), 16u);
    ASSERT_TRUE(window.meter->LoadFromFile(kMeter));
    ASSERT_TRUE(window.ShowAndWait());
  }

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

void PrintTo(const FrameChange& change, std::ostream* out) {
  *out << "asked " << change.asked << ", taken " << change.taken;
}

class GifAnimatorFrameIndex : public GifAnimatorOnWindow, public testing::WithParamInterface<FrameChange> {};

TEST_P(GifAnimatorFrameIndex, TakesOnlyANewFrameInRangeAndRepaintsOnlyThen) {
  window.meter->SetFrameIndex(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(5); }));
  PaintCounter meterPaints(window.meter);
  window.meter->SetFrameIndex(GetParam().asked);
  EXPECT_EQ(window.meter->FrameIndex(), GetParam().taken);
  EXPECT_EQ(meterPaints.paints, 0) << "a new frame shows at the next paint, not at once";
  ASSERT_TRUE(window.RepaintsDone());
  const bool changed = GetParam().taken != 5;
  EXPECT_EQ(meterPaints.paints > 0, changed);
  EXPECT_TRUE(Shows(GetParam().taken));
}

INSTANTIATE_TEST_SUITE_P(Values, GifAnimatorFrameIndex,
                         testing::Values(FrameChange{0, 0}, FrameChange{4, 4}, FrameChange{15, 15}, FrameChange{5, 5},
                                         FrameChange{-1, 5}, FrameChange{16, 5}, FrameChange{INT_MIN, 5},
                                         FrameChange{INT_MAX, 5}),
                         [](const auto& info) {
                           const long long n = info.param.asked;
                           return (n < 0 ? "Minus" : "") + std::to_string(n < 0 ? -n : n);
                         });

TEST_F(GifAnimatorOnWindow, FrameShownSurvivesWindowRepaints) {
  window.meter->SetFrameIndex(6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(6); }));
  PaintCounter meterPaints(window.meter);
  window.update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return meterPaints.paints > 0; }));
  EXPECT_TRUE(Shows(6));
}

TEST_F(GifAnimatorOnWindow, LoadingAgainStartsAtFrameZero) {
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
  fixed.SetAutoSize(true);
  EXPECT_EQ(fixed.size(), QSize(31, 86));
}

TEST_F(GifAnimatorOnWindow, LoadsFromAQtResource) {
  TRxGIFAnimator fromResource(&window);
  ASSERT_TRUE(fromResource.LoadFromFile(":/pictures/meter.gif"));
  EXPECT_EQ(fromResource.FrameCount(), 16);
  EXPECT_EQ(fromResource.size(), QSize(31, 86));
}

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
  if (!GetParam().content.isNull()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
  }
  DrawingTestWindow window;
  ASSERT_TRUE(window.meter->LoadFromFile(kMeter));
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
  const QPoint inside = DrawingTestWindow::kStandIn.meterAt + QPoint(15, 40);
  EXPECT_EQ(window.Shown().pixel(inside), DrawingTestWindow::Background(inside.x(), inside.y()));
}

INSTANTIATE_TEST_SUITE_P(Files, GifAnimatorBadPicture,
                         testing::Values(BadPicture{"missing.gif", QByteArray()},
                                         BadPicture{"text.gif", QByteArray("not a picture\n")},
                                         BadPicture{"cut.gif", QByteArray("GIF89a\x1f\x00", 8)}),
                         [](const auto& info) {
                           return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

}  // namespace
