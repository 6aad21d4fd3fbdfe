// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/bit_btn.h"

#include "platform/vcl/testing/test_pictures.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Drives a real button in a shown window with simulated mouse and key events, and checks the
// OnClick calls, the painted pixels and the focus. The fixture loads a picture with marked corners
// and collects each sender in a list, which the click test empties before every case. Focus is set
// explicitly before each check, since both key delivery and the painted outline depend on it.
class BitBtnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QImage glyph(75, 25, QImage::Format_RGB32);
    glyph.fill(QColor(90, 0, 90));
    // Two opposite corners get colours of their own, so a shifted, scaled or cropped picture would
    // show up in the paint test.
    glyph.setPixelColor(0, 0, QColor(10, 20, 30));
    glyph.setPixelColor(74, 24, QColor(40, 50, 60));
    ASSERT_TRUE(button_->LoadGlyph(SavePicture(dir_, "plate.bmp", glyph)));
    button_->SetBounds(0, 0, 75, 25);
    button_->OnClick = [this](TObject* sender) { senders_.push_back(sender); };
    window_.resize(100, 40);
    window_.show();
    // A widget reports focus only while its window is active, so the focus checks need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QTemporaryDir dir_;
  QWidget window_;
  // The window is the parent and deletes the button, so the fixture must not.
  TBitBtn* button_ = new TBitBtn(&window_);
  std::vector<TObject*> senders_;
};

TEST_F(BitBtnTest, ClickKeysRunOnClickOnceWithTheButtonAsSender) {
  struct Case {
    const char* name;
    std::function<void(TBitBtn*)> act;
    int clicks;
  };
  const std::vector<Case> cases = {
      {"left click", [](TBitBtn* b) { QTest::mouseClick(b, Qt::LeftButton); }, 1},
      {"right click", [](TBitBtn* b) { QTest::mouseClick(b, Qt::RightButton); }, 0},
      {"space", [](TBitBtn* b) { QTest::keyClick(b, Qt::Key_Space); }, 1},
      {"return", [](TBitBtn* b) { QTest::keyClick(b, Qt::Key_Return); }, 1},
      {"enter", [](TBitBtn* b) { QTest::keyClick(b, Qt::Key_Enter); }, 1},
      {"letter", [](TBitBtn* b) { QTest::keyClick(b, Qt::Key_S); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    senders_.clear();
    button_->setFocus();
    c.act(button_);
    // Counting first catches both a missing call and a doubled one.
    ASSERT_EQ(static_cast<int>(senders_.size()), c.clicks);
    for (TObject* sender : senders_) EXPECT_EQ(sender, static_cast<TObject*>(button_));
  }
}

TEST_F(BitBtnTest, PaintsItsPictureUnscaledAtTheTopLeft) {
  // Takes the focus off the button so that no dotted outline is painted over the picture.
  window_.setFocus();
  const QImage image = button_->grab().toImage();
  EXPECT_EQ(image.size(), QSize(75, 25));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(10, 20, 30));
  EXPECT_EQ(image.pixelColor(74, 24), QColor(40, 50, 60));
  EXPECT_EQ(image.pixelColor(37, 12), QColor(90, 0, 90));
}

TEST_F(BitBtnTest, FocusRectangleShowsOnlyWhileFocused) {
  auto ringHasInk = [this] {
    const QImage image = button_->grab().toImage();
    // Walks the outline's top edge, x 3 to 71 at y 3. The line is dotted, so one yellow pixel is
    // enough.
    for (int x = 3; x < 72; ++x) {
      if (image.pixelColor(x, 3) == QColor(255, 255, 0)) return true;
    }
    return false;
  };
  window_.setFocus();
  EXPECT_FALSE(ringHasInk());
  button_->setFocus();
  EXPECT_TRUE(ringHasInk());
}

TEST_F(BitBtnTest, TabAndClickGiveItTheFocus) {
  window_.setFocus();
  QTest::mouseClick(button_, Qt::LeftButton);
  EXPECT_TRUE(button_->hasFocus());
  // Tab is checked through the policy bit, without sending the key.
  EXPECT_TRUE(button_->focusPolicy() & Qt::TabFocus);
}

}  // namespace
