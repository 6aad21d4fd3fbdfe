// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/image.h"

#include "platform/vcl/testing/test_pictures.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <array>

namespace {

// Checks TImage by grabbing the window that holds it and reading single pixels. The window is
// filled with this colour, which the pictures do not contain, so finding it means that the control
// drew nothing there. Pictures are written to a temporary directory and loaded from there, which
// takes each test through the file reader as well.
const QColor kBeneath(10, 200, 30);

// A 2 x 2 GIF89a: red at (0, 0) and (1, 1), its transparent colour (green)
// at (1, 0) and (0, 1).
constexpr std::array<unsigned char, 45> kCheckerGif = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00,
    0x00, 0x00, 0xFF, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00, 0x2C, 0x00, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04, 0x04, 0xC3, 0x10, 0x05, 0x00, 0x3B};

// The images are created with window_ as their parent, which deletes them, so the tests never do.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    window_.resize(60, 40);
    QPalette palette;
    palette.setColor(QPalette::Window, kBeneath);
    window_.setPalette(palette);
    window_.setAutoFillBackground(true);
  }

  // What the window shows, the picture included.
  QImage Screen() { return window_.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QTemporaryDir dir_;
  QWidget window_;
};

TEST_F(ImageTest, DrawsThePictureUnscaledAtTheTopLeftAndShowsWhatIsBeneathElsewhere) {
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 120));
  // Marks the picture's bottom right corner. With the control at (5, 6) it has to appear at (5 +
  // 3, 6 + 2) = (8, 8), which would not hold if the picture were scaled.
  picture.setPixelColor(3, 2, QColor(250, 0, 0));
  auto* image = new TImage(&window_);
  // The control is larger than the 4 x 3 picture, so (9, 8) and (5, 9) lie inside the control but
  // just outside the picture.
  image->SetBounds(5, 6, 20, 10);
  ASSERT_TRUE(image->LoadPicture(SavePicture(dir_, "p.bmp", picture)));
  const QImage screen = Screen();
  EXPECT_EQ(screen.pixelColor(5, 6), QColor(0, 0, 120));
  EXPECT_EQ(screen.pixelColor(8, 8), QColor(250, 0, 0));
  EXPECT_EQ(screen.pixelColor(9, 8), kBeneath);  // right of the picture
  EXPECT_EQ(screen.pixelColor(5, 9), kBeneath);  // below it
  EXPECT_EQ(screen.pixelColor(4, 6), kBeneath);  // outside the control
}

TEST_F(ImageTest, PictureLargerThanTheControlIsCutAtItsEdge) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 120));
  auto* image = new TImage(&window_);
  // The control covers pixels 0 to 9 each way, so 10 is the first one where the rest of the
  // picture must not show.
  image->SetBounds(0, 0, 10, 10);
  ASSERT_TRUE(image->LoadPicture(SavePicture(dir_, "big.bmp", picture)));
  const QImage screen = Screen();
  EXPECT_EQ(screen.pixelColor(9, 9), QColor(0, 0, 120));
  EXPECT_EQ(screen.pixelColor(10, 9), kBeneath);
  EXPECT_EQ(screen.pixelColor(9, 10), kBeneath);
}

TEST_F(ImageTest, GifTransparentColourShowsWhatIsBeneath) {
  QFile file(dir_.filePath("checker.gif"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(kCheckerGif.data()), kCheckerGif.size());
  // Writes out the buffered bytes before the control reads the file.
  file.close();
  auto* image = new TImage(&window_);
  image->SetBounds(0, 0, 2, 2);
  ASSERT_TRUE(image->LoadPicture(file.fileName().toStdString()));
  const QImage screen = Screen();
  EXPECT_EQ(screen.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(screen.pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(screen.pixelColor(1, 0), kBeneath);
  EXPECT_EQ(screen.pixelColor(0, 1), kBeneath);
}

TEST_F(ImageTest, AlClientFollowsTheParentsClientArea) {
  auto* image = new TImage(&window_);
  // Qt holds back resize events for a hidden widget, and the control follows its parent only
  // through those events.
  window_.show();
  image->SetBounds(3, 4, 5, 6);
  image->SetAlign(alClient);
  EXPECT_EQ(image->geometry(), QRect(0, 0, 60, 40));
  window_.resize(340, 300);
  EXPECT_EQ(image->geometry(), QRect(0, 0, 340, 300));
  // Ignored while the control fills its parent.
  image->SetBounds(1, 1, 2, 2);
  EXPECT_EQ(image->geometry(), QRect(0, 0, 340, 300));
  image->SetAlign(alNone);
  window_.resize(100, 100);
  // Leaving alClient brings back no earlier bounds: the control keeps its last size and no longer
  // follows the window.
  EXPECT_EQ(image->geometry(), QRect(0, 0, 340, 300));
}

TEST_F(ImageTest, UnreadableFileKeepsThePicture) {
  auto* image = new TImage(&window_);
  QFile junk(dir_.filePath("junk.bmp"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  // Catches the message about the unreadable file so that the test can check that it names the
  // file.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(image->LoadPicture(junk.fileName().toStdString()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("junk.bmp"), std::string::npos) << err;
  // Nothing was loaded before, so the picture kept is the null one.
  EXPECT_TRUE(image->Picture().isNull());
}

}  // namespace
