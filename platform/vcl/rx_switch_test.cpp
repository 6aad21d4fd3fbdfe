// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/rx_switch.h"

#include "platform/vcl/testing/test_pictures.h"
#include "platform/vcl/window_font.h"

#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Puts a real switch into a shown window and checks its state, the notifications it fires and the
// pixels it paints. The fixture gives each test a fresh window and switch, writes the two pictures
// to a temporary folder and loads them. Its handlers append to events_, so a test can compare the
// number and order of notifications. Painting tests grab the switch and read single pixels; the
// two pictures differ only in the colour of their square, which shows the state that was drawn.
const QColor kNavy(0, 0, 128);
const QColor kYellow(255, 255, 0);
const QColor kSurround(0, 0, 160);
const QColor kOffSquare(200, 0, 0);
const QColor kOnSquare(0, 200, 0);

class RxSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    window_.resize(200, 60);
    sw_ = new TRxSwitch(&window_);
    sw_->SetBounds(10, 10, 120, 17);
    sw_->SetColor(clNavy);
    sw_->SetFontColor(clYellow);
    ASSERT_TRUE(sw_->LoadGlyphOff(SavePicture(dir_, "off.bmp", SwitchPicture(kSurround, kOffSquare))));
    ASSERT_TRUE(sw_->LoadGlyphOn(SavePicture(dir_, "on.bmp", SwitchPicture(kSurround, kOnSquare))));
    // The handlers record a different text when the sender is not the switch, so a test that
    // compares the whole list also fails on a wrong sender.
    sw_->OnOn = [this](TObject* sender) { events_.emplace_back(sender == sw_ ? "on" : "on, wrong sender"); };
    sw_->OnOff = [this](TObject* sender) { events_.emplace_back(sender == sw_ ? "off" : "off, wrong sender"); };
    window_.show();
    // Focus tests depend on this wait: hasFocus() is true only while the widget's window is the
    // active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // RGB32 has no alpha, so the pixels read back compare equal to the opaque colour constants.
  QImage Paint() { return sw_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The first and last column right of the picture that hold caption ink.
  std::pair<int, int> InkColumns(const QImage& image) {
    int first = -1;
    int last = -1;
    // Starts at 19, the picture's width, because the red square of the off picture (red 200) would
    // pass the ink test too. Without any ink the result stays {-1, -1}.
    for (int x = 19; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        // Text is antialiased: any pixel with red in it is ink on navy.
        if (image.pixelColor(x, y).red() > 100) {
          if (first < 0) first = x;
          // Each column with ink moves the end along, and one such pixel settles the column, hence
          // the break.
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }

  QTemporaryDir dir_;
  QWidget window_;
  // Owned by window_, its Qt parent, which deletes it.
  TRxSwitch* sw_ = nullptr;
  std::vector<std::string> events_;
};

struct InputCase {
  const char* name;
  std::function<void(TRxSwitch*)> act;
  // How often the action must change the state, which is also the number of notifications
  // expected, since each change fires one.
  int flips;
};

TEST_F(RxSwitchTest, OnlyLeftPressAndPlainSpaceFlipTheState) {
  const std::vector<InputCase> cases = {
      {"left click", [](TRxSwitch* s) { QTest::mouseClick(s, Qt::LeftButton); }, 1},
      {"right click", [](TRxSwitch* s) { QTest::mouseClick(s, Qt::RightButton); }, 0},
      {"middle click", [](TRxSwitch* s) { QTest::mouseClick(s, Qt::MiddleButton); }, 0},
      {"space", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_Space); }, 1},
      {"shift+space", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_Space, Qt::ShiftModifier); }, 0},
      {"ctrl+space", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_Space, Qt::ControlModifier); }, 0},
      {"alt+space", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_Space, Qt::AltModifier); }, 0},
      {"return", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_Return); }, 0},
      {"letter", [](TRxSwitch* s) { QTest::keyClick(s, Qt::Key_A); }, 0},
      // Through the window, as the window system delivers it: press, release,
      // press, double click, release.
      {"left double click",
       [](TRxSwitch* s) {
         // The switch sits at (10, 10) in the window, so its point (5, 5) is sent as (15, 15).
         QTest::mouseDClick(s->window()->windowHandle(), Qt::LeftButton, {}, s->mapTo(s->window(), QPoint(5, 5)));
       },
       2},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both starting states are tried, so that an action which merely sets one state cannot pass
    // for a flip.
    for (const bool start : {false, true}) {
      sw_->SetStateOn(start);
      // Setting the start state may itself fire a notification, so the list is emptied after it
      // and before the action.
      events_.clear();
      c.act(sw_);
      // An odd number of flips ends in the other state. Two flips end where they began, just like
      // none, so for the double click it is the event count below that tells them apart.
      const bool expected = (c.flips % 2 == 1) ? !start : start;
      EXPECT_EQ(sw_->StateOn(), expected);
      EXPECT_EQ(static_cast<int>(events_.size()), c.flips);
    }
  }
}

TEST_F(RxSwitchTest, LeftPressFlipsAtThePressAndTakesTheFocus) {
  // Moves the focus off the switch first, so that the focus found after the press must come from
  // the press.
  window_.setFocus();
  ASSERT_FALSE(sw_->hasFocus());
  QTest::mousePress(sw_, Qt::LeftButton);
  EXPECT_TRUE(sw_->StateOn());
  EXPECT_TRUE(sw_->hasFocus());
  QTest::mouseRelease(sw_, Qt::LeftButton);
  // The release must not flip back; the single "on" below also rules out two flips that cancel
  // out.
  EXPECT_TRUE(sw_->StateOn());
  EXPECT_EQ(events_, std::vector<std::string>{"on"});
}

TEST_F(RxSwitchTest, RightPressLeavesTheFocusWhereItWas) {
  window_.setFocus();
  QTest::mousePress(sw_, Qt::RightButton);
  EXPECT_FALSE(sw_->hasFocus());
}

TEST_F(RxSwitchTest, SettingTheSameStateFiresNothing) {
  // The switch starts off, so this first call changes nothing. Of the four calls only the second
  // and the fourth change the state, which gives "on", "off".
  sw_->SetStateOn(false);
  sw_->SetStateOn(true);
  sw_->SetStateOn(true);
  sw_->SetStateOn(false);
  EXPECT_EQ(events_, (std::vector<std::string>{"on", "off"}));
}

TEST_F(RxSwitchTest, PaintsThePictureOfTheStateWithItsSurroundInTheSwitchColour) {
  // The picture is 18 high in a 17-high switch: (17 - 18) / 2 = 0, its top row at 0.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    sw_->SetStateOn(on);
    const QImage image = Paint();
    // Column 8, row 8 lies inside the square, which covers 3 to 14 both ways; the two points below
    // it lie in the surround.
    EXPECT_EQ(image.pixelColor(8, 8), on ? kOnSquare : kOffSquare);
    EXPECT_EQ(image.pixelColor(1, 1), kNavy);  // the surround is transparent
    EXPECT_EQ(image.pixelColor(17, 15), kNavy);
    EXPECT_EQ(image.pixelColor(119, 0), kNavy);  // right of the caption
  }
}

TEST_F(RxSwitchTest, OnlyTheBottomLeftColourIsTransparent) {
  QImage picture = SwitchPicture(kSurround, kOffSquare);
  // Row 17 is the bottom row of the 18-high picture. It falls outside the 17-high switch, yet its
  // first pixel still decides which colour becomes transparent.
  picture.setPixelColor(0, 17, QColor(1, 2, 3));  // the key colour now
  // One pixel of the key colour inside the square must turn navy, while its neighbour at (9, 8)
  // keeps the square's colour and the former surround is now painted as it is.
  picture.setPixelColor(8, 8, QColor(1, 2, 3));
  ASSERT_TRUE(sw_->LoadGlyphOff(SavePicture(dir_, "keyed.bmp", picture)));
  const QImage image = Paint();
  EXPECT_EQ(image.pixelColor(8, 8), kNavy);
  EXPECT_EQ(image.pixelColor(1, 1), kSurround);
  EXPECT_EQ(image.pixelColor(9, 8), kOffSquare);
}

TEST_F(RxSwitchTest, FocusRectangleSurroundsThePictureOnlyWhileFocused) {
  // Looks along the top row and the left column of the picture's area for the font colour. One
  // pixel is enough because the rectangle is dotted, and stopping at column 18 keeps the caption
  // out.
  auto ringHasInk = [](const QImage& image) {
    for (int x = 0; x < 19; ++x) {
      if (image.pixelColor(x, 0) == kYellow) return true;
    }
    for (int y = 0; y < 17; ++y) {
      if (image.pixelColor(0, y) == kYellow) return true;
    }
    return false;
  };
  window_.setFocus();
  EXPECT_FALSE(ringHasInk(Paint()));
  sw_->setFocus();
  ASSERT_TRUE(sw_->hasFocus());
  EXPECT_TRUE(ringHasInk(Paint()));
}

TEST_F(RxSwitchTest, TrailingBlanksMoveTheCaptionLeftByHalfTheirWidth) {
  const QFontMetrics metrics(WindowFont());
  sw_->SetCaption("Pitch");
  const auto plain = InkColumns(Paint());
  // Also stops the test when no ink was found, since first would then be -1.
  ASSERT_GE(plain.first, 19);
  sw_->SetCaption("Pitch            ");
  const auto padded = InkColumns(Paint());
  const int blanks = metrics.horizontalAdvance(QString(12, ' '));
  // The blanks count in the centring: a text wider by the 12 blanks starts half of their width
  // further left. The margin of 1 allows for rounding.
  EXPECT_NEAR(plain.first - padded.first, blanks / 2.0, 1);
  // Blanks leave no ink, so the inked width must stay that of the word alone.
  EXPECT_EQ(plain.second - plain.first, padded.second - padded.first);
  // The word is centred in the 101 pixels right of the picture.
  const int wordWidth = metrics.horizontalAdvance(QStringLiteral("Pitch"));
  EXPECT_NEAR(plain.first, 19 + (101 - wordWidth) / 2.0, 2);
}

TEST_F(RxSwitchTest, CaptionIsKeptExactly) {
  sw_->SetCaption("Bumpyback ");
  EXPECT_EQ(sw_->Caption(), "Bumpyback ");
}

TEST_F(RxSwitchTest, MissingPictureKeepsTheOldOne) {
  // Turned on first, so that the picture painted below is the one whose loading fails.
  sw_->SetStateOn(true);
  EXPECT_FALSE(sw_->LoadGlyphOn(dir_.filePath("absent.bmp").toStdString()));
  EXPECT_EQ(Paint().pixelColor(8, 8), kOnSquare);
}

}  // namespace
