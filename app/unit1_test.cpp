// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on Qt's offscreen platform with the scripted devices: its
// layout, its controls' settings, the keyboard and the mouse, the close
// question, the data handler and the two pages it opens.

#include "app/unit1.h"

#include "app/window_layout.h"
#include "dsp/random.h"
#include "platform/api/event_loop.h"
#include "platform/testing/scripted_backend.h"
#include "platform/vcl/message_dlg.h"
#include "platform/vcl/shell_execute.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Drives the real main window with input events while a scripted backend stands in for the audio
// devices and records each call made to them. SetUp shows a fresh window for each test. A test
// that needs sound calls StartAudio, which keeps the two device handles, then passes blocks in
// through Record and reads what reached the output through Played. Both work on the backend's one
// call list, so clearCalls decides how far back a test looks. CloseFlow adds the close question,
// answered from an observer while the box is up.
class Form1Test : public ::testing::Test {
 public:
  // The window has no parent, so the fixture has to free it. Waiting until it is active matters
  // for the keyboard tests: QApplication::focusWidget() is null while no window of the program is
  // active.
  void SetUp() override {
    form = new TForm1(nullptr);
    form->ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }
  // The observer and the hook may hold references to locals of a test body that has already
  // returned, so both are cleared before the window goes. When the window has already freed
  // itself, the QPointer is null and the delete does nothing.
  void TearDown() override {
    SetMessageDlgObserver({});
    SetShellOpenHook({});
    delete form.data();
  }

  // findChild gives null when no child has both the name and the type, so tests assert on the
  // result before using it where the name comes from a table.
  QWidget* Part(const char* name) const { return form->findChild<QWidget*>(QString::fromUtf8(name)); }
  TRxSwitch* Switch(const std::string& name) const { return form->findChild<TRxSwitch*>(QString::fromStdString(name)); }
  TTrackBar* Slider(const std::string& name) const { return form->findChild<TTrackBar*>(QString::fromStdString(name)); }
  std::vector<TRxSwitch*> AllSwitches() const {
    return {form->RxSwitch1, form->RxSwitch2, form->RxSwitch3, form->RxSwitch4,
            form->RxSwitch5, form->RxSwitch6, form->RxSwitch7, form->RxSwitch8};
  }
  // A click as the window system delivers it, at client coordinates.
  void ClickAt(QPoint client, Qt::MouseButton button = Qt::LeftButton) {
    // The click goes to the window rather than to a widget, so Qt itself picks the part under the
    // point. A click sent straight to a widget would reach it even if another part covered it.
    QTest::mouseClick(form->windowHandle(), button, {}, client);
  }
  // The handle of the device opened by the named call, or 0.
  std::int32_t Opened(const std::string& call) const {
    // The first matching call wins, and only calls made since the last clearCalls() are there to
    // find. After StartAudio has cleared the list this gives 0 for both devices, which is why the
    // handles are kept in input and output.
    for (const auto& c : backend->calls()) {
      if (c.name == call) return c.handle;
    }
    return 0;
  }
  // Presses Start and lets both devices report that they are open.
  void StartAudio() {
    // The steps depend on each other: the click makes the open calls, their handles are needed to
    // report the devices open, and the recorder must have queued a buffer before Record can fill
    // one. The list is cleared last, so a test sees only what happens after the start.
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    input = Opened("openInput");
    output = Opened("openOutput");
    ASSERT_NE(input, 0);
    ASSERT_NE(output, 0);
    ASSERT_TRUE(backend->deliverOpen(input));
    ASSERT_TRUE(backend->deliverOpen(output));
    ASSERT_TRUE(WaitUntil([&] { return !backend->queued(input).empty(); }, 2000ms));
    backend->clearCalls();
  }
  // Every block written to the output device since the last clearCalls().
  std::vector<std::vector<char>> Played() const {
    // The bytes are copied out of each header over its full dwBufferLength, so a block of the
    // wrong length shows up as a difference when compared.
    std::vector<std::vector<char>> blocks;
    for (const auto& c : backend->calls()) {
      if (c.name == "write") blocks.emplace_back(c.header->lpData, c.header->lpData + c.header->dwBufferLength);
    }
    return blocks;
  }
  // Hands the block to the recorder as the input device would and lets the
  // window handle it.
  void Record(const std::vector<char>& block) {
    // Earlier blocks may have left their own addBuffer calls in the list. Remembering its length
    // makes the wait below look only at calls made after this block was handed over; without it a
    // second Record would return at once.
    const std::size_t before = backend->calls().size();
    ASSERT_NE(backend->fillNextInput(input, block), nullptr);
    // The buffer goes back to the device when the handler has returned.
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto& calls = backend->calls();
          return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                             [](const ScriptedBackend::Call& c) { return c.name == "addBuffer"; });
        },
        2000ms));
  }

  // Being a member, the backend is in place before SetUp makes the window, and it is still there
  // when TearDown deletes it, so the window's last device calls also land here.
  ScriptedBackend::Installed backend;
  // Becomes null by itself when the window is destroyed. That is how a test sees that the window
  // freed itself, and what keeps TearDown from deleting it twice.
  QPointer<TForm1> form;
  // Both handles stay 0 until StartAudio. They are the fixture's own copies, so they can still be
  // asked about once the window is gone.
  std::int32_t input = 0;
  std::int32_t output = 0;
};

// A voice-like test signal: two tones and a slow ramp, all of the 0..255 range.
std::vector<char> TestBlock(std::size_t size) {
  std::vector<char> block(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto t = static_cast<double>(i);
    // The ramp runs from -5 to just under 5, so v stays between 128 - 80 - 40 - 5 = 3 and 128 + 80
    // + 40 + 5 = 253 and the clamp below never has to cut. The first sample is 128 + 0 + 0 - 5 =
    // 123.
    const double v = 128 + 80 * std::sin(t * 0.07) + 40 * std::sin(t * 0.31) + (t / size - 0.5) * 10;
    // Values above 127 may turn negative as char, but the byte is unchanged: the chain reads the
    // same memory as unsigned 8-bit samples.
    block[i] = static_cast<char>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  }
  return block;
}

// Holds a part's whole rectangle in one test and a single pixel to probe in another.
struct Geometry {
  const char* name;
  QRect rect;
};

TEST_F(Form1Test, EveryPartLiesAtItsRectangle) {
  // Where the window must show each part, in client pixels, written out here
  // apart from the layout the window is built from.
  const std::vector<Geometry> parts = {
      {"Image2", QRect(0, 0, 330, 274)},           {"Image1", QRect(0, 0, 329, 33)},
      {"RxGIFAnimator1", QRect(296, 184, 31, 86)}, {"PaintBox1", QRect(80, 184, 209, 89)},
      {"Image3", QRect(208, 48, 105, 105)},        {"RxSwitch1", QRect(80, 168, 65, 17)},
      {"BitBtn1", QRect(0, 176, 75, 25)},          {"BitBtn2", QRect(0, 200, 75, 25)},
      {"BitBtn3", QRect(0, 224, 75, 25)},          {"BitBtn4", QRect(0, 248, 75, 25)},
      {"TrackBar1", QRect(88, 40, 105, 17)},       {"TrackBar2", QRect(88, 56, 105, 17)},
      {"TrackBar3", QRect(88, 72, 105, 17)},       {"TrackBar4", QRect(88, 88, 105, 17)},
      {"TrackBar5", QRect(88, 104, 105, 17)},      {"TrackBar6", QRect(88, 120, 105, 17)},
      {"TrackBar7", QRect(88, 136, 105, 17)},      {"RxSwitch2", QRect(0, 40, 81, 17)},
      {"RxSwitch3", QRect(0, 56, 81, 17)},         {"RxSwitch4", QRect(0, 72, 81, 17)},
      {"RxSwitch5", QRect(0, 88, 81, 17)},         {"RxSwitch6", QRect(0, 104, 81, 17)},
      {"RxSwitch7", QRect(0, 120, 81, 17)},        {"RxSwitch8", QRect(0, 136, 81, 17)},
  };
  for (const Geometry& part : parts) {
    SCOPED_TRACE(part.name);
    QWidget* widget = Part(part.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), part.rect);
    EXPECT_TRUE(widget->isVisible());
  }
  // The layout has no part beyond these.
  for (const TControlPlace& place : WindowLayout) {
    // The loop above finds parts that are absent or misplaced; this one works the other way, so a
    // part added to WindowLayout without a row in the table here fails too. Name is a string_view,
    // so the comparison is by text, not by pointer.
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const Geometry& part) { return part.name == place.Name; }))
        << place.Name;
  }
  // The named parts are the ones the window's fields point at.
  EXPECT_EQ(Part("PaintBox1"), form->PaintBox1);
  EXPECT_EQ(Part("TrackBar5"), form->TrackBar5);
  EXPECT_EQ(Part("RxSwitch8"), form->RxSwitch8);
  EXPECT_EQ(Part("Image3"), form->Image3);
  // The audio components are not looked up as widgets, so their tie to the window is checked
  // through Owner() instead.
  EXPECT_EQ(form->EnhWaveIn1->Owner(), form.data());
  EXPECT_EQ(form->EnhWaveOut1->Owner(), form.data());
}

TEST_F(Form1Test, PicturesBeneathControlsAndLaterRowsAboveEarlierOnes) {
  // Qt keeps a widget's children bottom to top.
  std::vector<std::string> stacking;
  // The window may have children that are not widgets; they have no place in the stacking and are
  // skipped.
  for (QObject* child : form->children()) {
    if (child->isWidgetType()) stacking.push_back(child->objectName().toStdString());
  }
  // TrackBar5 comes after TrackBar7 here although WindowLayout lists it after TrackBar4. The
  // stacking follows the order in which the parts are made, so making them in the table's order
  // would change which slider gets a click on a shared row.
  const std::vector<std::string> expected = {
      "Image2",    "Image1",    "RxGIFAnimator1", "PaintBox1", "Image3",    "RxSwitch1", "BitBtn1",   "BitBtn2",
      "BitBtn3",   "BitBtn4",   "TrackBar1",      "TrackBar2", "TrackBar3", "TrackBar4", "TrackBar6", "TrackBar7",
      "TrackBar5", "RxSwitch2", "RxSwitch3",      "RxSwitch4", "RxSwitch5", "RxSwitch6", "RxSwitch7", "RxSwitch8",
  };
  EXPECT_EQ(stacking, expected);

  // Where neighbours overlap by a row, the later one in the layout gets the
  // click: TrackBar5, made last, lies over both of its neighbours.
  const std::vector<Geometry> onTop = {
      {"BitBtn2", {10, 200, 1, 1}},    {"BitBtn4", {10, 248, 1, 1}},    {"RxSwitch3", {10, 56, 1, 1}},
      {"RxSwitch8", {10, 136, 1, 1}},  {"TrackBar5", {150, 120, 1, 1}}, {"TrackBar5", {150, 104, 1, 1}},
      {"TrackBar7", {150, 136, 1, 1}}, {"TrackBar2", {150, 56, 1, 1}},  {"RxSwitch1", {100, 184, 1, 1}},
      {"PaintBox1", {100, 185, 1, 1}},
  };
  // Each probe is one pixel on or beside a shared row. TrackBar5 covers rows 104 to 120, so it
  // shares row 104 with TrackBar4 and row 120 with TrackBar6 and must win both. RxSwitch1 ends on
  // row 184, where PaintBox1 begins: the switch wins there, and the scope is first hit on row 185.
  for (const Geometry& probe : onTop) {
    SCOPED_TRACE(probe.name);
    QWidget* hit = form->childAt(probe.rect.topLeft());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName().toStdString(), probe.name);
  }
}

TEST_F(Form1Test, CaptionsKeepTheirTrailingBlanks) {
  struct Caption {
    const char* name;
    const char* word;
    std::size_t blanks;
  };
  const std::vector<Caption> captions = {
      {"RxSwitch1", "Graph ?", 0},   {"RxSwitch2", "Distortion", 5}, {"RxSwitch3", "Volume", 8},
      {"RxSwitch4", "RobotDist", 4}, {"RxSwitch5", "NoiseGate", 3},  {"RxSwitch6", "Pitch", 12},
      {"RxSwitch7", "Bumpy", 10},    {"RxSwitch8", "Bumpyback", 1},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Switch(c.name), nullptr);
    // The whole string is compared, so one blank more or less fails. "Volume" with its 8 blanks,
    // for example, must be 14 characters long.
    EXPECT_EQ(Switch(c.name)->Caption(), std::string(c.word) + std::string(c.blanks, ' '));
  }
}

TEST_F(Form1Test, StartsWithGraphOnEffectsOffAndTheSlidersAtTheirPlaces) {
  EXPECT_TRUE(form->RxSwitch1->StateOn());
  for (TRxSwitch* sw : AllSwitches()) {
    if (sw != form->RxSwitch1) {
      EXPECT_FALSE(sw->StateOn()) << sw->objectName().toStdString();
    }
  }
  struct Range {
    const char* name;
    int min, max, position;
  };
  // TrackBar2 starts at its upper end, TrackBar5 is the one range that goes below zero, and
  // TrackBar6 and TrackBar7 start at 1, so their amounts cannot become 0.
  const std::vector<Range> ranges = {
      {"TrackBar1", 0, 127, 15}, {"TrackBar2", 0, 50, 50},     {"TrackBar3", 0, 50, 10},     {"TrackBar4", 0, 10, 0},
      {"TrackBar5", -40, 40, 2}, {"TrackBar6", 1, 2047, 1024}, {"TrackBar7", 1, 2047, 1024},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.name);
    TTrackBar* slider = Slider(r.name);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Min(), r.min);
    EXPECT_EQ(slider->Max(), r.max);
    // The start position has to be read before the key presses below move the slider.
    EXPECT_EQ(slider->Position(), r.position);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(slider->LineSize(), 1);
    EXPECT_EQ(slider->PageSize(), 2);
    // No slider leaves its range, from the keyboard either.
    slider->setFocus();
    // End goes to the maximum, and the Page Up after it tries to pass it; Home and Left do the
    // same at the minimum. TrackBar5 must therefore stop at 40 and at -40.
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->Position(), r.max);
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->Position(), r.min);
  }
}

TEST_F(Form1Test, WindowIsTitledSizedCentredAndFocusedOnStart) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarvel Audio DSP"));
  EXPECT_EQ(form->size(), QSize(WindowClientSize.Width, WindowClientSize.Height));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centring goes by the size with the frame, not by the client size. On a 1024 x 768 screen the
  // corner would be at (1024 - 338) / 2 = 343 and (768 - 301) / 2 = 233, rounded down. On a screen
  // smaller than the window it stays at 0 rather than going negative.
  const QPoint expected(std::max(0, (screen.width() - WindowOuterSize.Width) / 2),
                        std::max(0, (screen.height() - WindowOuterSize.Height) / 2));
  // The primary screen need not begin at 0,0 on the desktop, so its own corner is added.
  EXPECT_EQ(form->frameGeometry().topLeft(), screen.topLeft() + expected);
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn1);
  EXPECT_FALSE(form->windowIcon().isNull());
}

TEST_F(Form1Test, EveryPictureIsBuiltIn) {
  // A picture that failed to load would have size 0 x 0. The pictures need not match their parts:
  // this one is larger than the 330 x 274 client area, while Image3's is smaller than its 105 x
  // 105 part.
  EXPECT_EQ(form->Image2->Picture().size(), QSize(340, 300));
  EXPECT_EQ(form->Image1->Picture().size(), QSize(329, 27));
  EXPECT_EQ(form->Image3->Picture().size(), QSize(100, 100));
  EXPECT_EQ(form->RxGIFAnimator1->FrameCount(), 16);
  EXPECT_EQ(form->RxGIFAnimator1->FrameIndex(), 0);
  for (TBitBtn* button : {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4}) {
    EXPECT_EQ(button->Glyph().size(), QSize(75, 25)) << button->objectName().toStdString();
  }
}

TEST_F(Form1Test, TabVisitsTheControlsInTheirOrderAndComesBack) {
  // These are all 19 parts that take the focus: seven sliders, four buttons and eight switches.
  // The list ends with BitBtn1, where the focus starts, so the last step proves that the round
  // closes. The order follows neither the stacking nor the places on the screen.
  const std::vector<const char*> order = {
      "TrackBar5", "BitBtn4",   "BitBtn2",   "BitBtn3",   "TrackBar1", "TrackBar2", "TrackBar3",
      "TrackBar4", "TrackBar6", "TrackBar7", "RxSwitch1", "RxSwitch2", "RxSwitch3", "RxSwitch4",
      "RxSwitch5", "RxSwitch6", "RxSwitch7", "RxSwitch8", "BitBtn1",
  };
  ASSERT_EQ(QApplication::focusWidget(), form->BitBtn1);
  for (const char* name : order) {
    // The key goes to whatever has the focus now, so one wrong stop also shifts the names that
    // follow.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
  }
}

TEST_F(Form1Test, ResizingMovesNothingAndOnlyTheBackgroundFollows) {
  std::vector<std::pair<QWidget*, QRect>> before;
  for (QObject* child : form->children()) {
    // Image2 is left out because it is the one part meant to follow the window's size.
    if (child->isWidgetType() && child != form->Image2) {
      auto* widget = static_cast<QWidget*>(child);
      before.emplace_back(widget, widget->geometry());
    }
  }
  form->resize(420, 380);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == QSize(420, 380); }, 2000));
  for (const auto& [widget, rect] : before) EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
  EXPECT_EQ(form->Image2->geometry(), QRect(0, 0, 420, 380));
  // Beyond the background picture's 340 x 300 the window's face colour shows.
  const QImage shown = form->grab().toImage();
  EXPECT_EQ(shown.pixelColor(400, 360), form->palette().color(QPalette::Window));
  // The point lies below the first client area of 330 x 274 but within the 340 x 300 picture. It
  // matches only if the background grew with the window and the picture is drawn from the top left
  // corner without scaling.
  EXPECT_EQ(shown.pixelColor(330, 290), form->Image2->Picture().pixelColor(330, 290));
}

TEST_F(Form1Test, LeftClickAndSpaceToggleASwitchOnceAndOtherButtonsDoNot) {
  struct Case {
    const char* name;
    // The fixture is passed in as a base reference, and the test body belongs to a class derived
    // from it. C++ allows ClickAt through such a reference only because the member is public;
    // protected would not compile.
    std::function<void(Form1Test&, TRxSwitch*)> act;
    bool flips;
  };
  const std::vector<Case> cases = {
      {"left click", [](Form1Test& t, TRxSwitch* s) { t.ClickAt(s->geometry().center()); }, true},
      {"right click", [](Form1Test& t, TRxSwitch* s) { t.ClickAt(s->geometry().center(), Qt::RightButton); }, false},
      {"middle click", [](Form1Test& t, TRxSwitch* s) { t.ClickAt(s->geometry().center(), Qt::MiddleButton); }, false},
      {"space",
       [](Form1Test&, TRxSwitch* s) {
         s->setFocus();
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
       },
       true},
  };
  for (const Case& c : cases) {
    // RxSwitch1 starts on and the other two off, so both directions of the toggle are tried. The
    // same switches go through all four cases, so the state is read anew before each act instead
    // of being taken from the start.
    for (TRxSwitch* sw : {form->RxSwitch1, form->RxSwitch3, form->RxSwitch8}) {
      SCOPED_TRACE(std::string(c.name) + " on " + sw->objectName().toStdString());
      const bool before = sw->StateOn();
      c.act(*this, sw);
      EXPECT_EQ(sw->StateOn(), c.flips ? !before : before);
    }
  }
}

TEST_F(Form1Test, StopBeforeStartDoesNothing) {
  QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
  // The text after << is evaluated only when the check fails, that is, when the list is not empty,
  // so front() has an element to return.
  EXPECT_TRUE(backend->calls().empty()) << backend->callNames().front();
}

TEST_F(Form1Test, StartOpensTheRecorderThenThePlayerAndStopClosesThem) {
  QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
  // Recording is asked to start before the device has reported that it is open, and no buffer is
  // queued yet. The indices 0 and 2 below rely on this order.
  EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"openInput", "startInput", "openOutput"}));
  EXPECT_EQ(backend->calls()[0].format.nSamplesPerSec, 44100u);
  EXPECT_EQ(backend->calls()[2].format.nSamplesPerSec, 44100u);
  ASSERT_TRUE(backend->deliverOpen(Opened("openInput")));
  ASSERT_TRUE(WaitUntil([&] { return backend->queued(Opened("openInput")).size() == 6; }, 2000ms));
  // Recorded in the chain's blocks.
  for (const WAVEHDR* header : backend->queued(Opened("openInput"))) EXPECT_EQ(header->dwBufferLength, 2048u);
  // Clearing leaves only the calls made by Stop, but it also drops the open calls, so Opened must
  // not be needed after this line.
  backend->clearCalls();
  QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
  const std::vector<std::string> calls = backend->callNames();
  const auto inputClosed = std::find(calls.begin(), calls.end(), "closeInput");
  const auto outputClosed = std::find(calls.begin(), calls.end(), "closeOutput");
  // Both calls must have been found before the iterators are compared: a search that fails returns
  // end(), which would count as later than any real call.
  ASSERT_NE(inputClosed, calls.end());
  ASSERT_NE(outputClosed, calls.end());
  EXPECT_LT(inputClosed, outputClosed);
}

// The question is answered by the test the way a user would: Enter takes the
// default button, Escape the cancel button.
class CloseFlow : public Form1Test {
 protected:
  // What the observer saw while the question was on the screen. Taken at that moment, it proves
  // that switching off and stopping came before the answer and not after it.
  struct AtQuestion {
    bool asked = false;
    std::vector<std::string> callsBefore;
    std::vector<bool> switches;
  };

  // Turns every switch on, starts audio, logs the switches going off and
  // answers the question with the key.
  AtQuestion CloseAnswering(Qt::Key key) {
    for (TRxSwitch* sw : AllSwitches()) {
      sw->SetStateOn(true);
      // The handler is set after the switch has been turned on, so only what happens from here on
      // is logged. It writes to the fixture, which outlives the window.
      sw->OnOff = [this](TObject* sender) {
        switchedOff.push_back(dynamic_cast<TRxSwitch*>(sender)->objectName().toStdString());
      };
    }
    StartAudio();
    AtQuestion seen;
    // The observer has to answer the box itself, since form->Close() comes back only after the
    // question is settled. It fills seen by reference, which is sound as long as the question is
    // asked within that call.
    SetMessageDlgObserver([&, key](QMessageBox& box) {
      seen.asked = true;
      seen.callsBefore = backend->callNames();
      for (TRxSwitch* sw : AllSwitches()) seen.switches.push_back(sw->StateOn());
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Confirm"));
      EXPECT_EQ(box.text(), QStringLiteral("Close Quarvel Audio DSP, and send me a Diploma ?"));
      EXPECT_EQ(box.icon(), QMessageBox::Question);
      // The key takes effect only in an active box, so the test waits for that before pressing it.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
      QTest::keyClick(&box, key);
    });
    form->Close();
    return seen;
  }

  void ExpectSwitchedOffAndStoppedFirst(const AtQuestion& seen) {
    ASSERT_TRUE(seen.asked);
    // Each switch must report going off once, in this order; a switch that reported twice would
    // add a name and fail.
    EXPECT_EQ(switchedOff, (std::vector<std::string>{"RxSwitch1", "RxSwitch2", "RxSwitch3", "RxSwitch4", "RxSwitch5",
                                                     "RxSwitch6", "RxSwitch7", "RxSwitch8"}));
    // Exactly eight entries are expected, so a question asked twice would fail here as well,
    // having recorded sixteen.
    EXPECT_EQ(seen.switches, std::vector<bool>(8, false));
    const auto& calls = seen.callsBefore;
    const auto inputClosed = std::find(calls.begin(), calls.end(), "closeInput");
    const auto outputClosed = std::find(calls.begin(), calls.end(), "closeOutput");
    EXPECT_NE(inputClosed, calls.end());
    EXPECT_NE(outputClosed, calls.end());
    EXPECT_LT(inputClosed, outputClosed);
  }

  std::vector<std::string> switchedOff;
};

TEST_F(CloseFlow, YesFreesTheWindowWithNoDeviceOpen) {
  const AtQuestion seen = CloseAnswering(Qt::Key_Return);
  ExpectSwitchedOffAndStoppedFirst(seen);
  // The window may be freed only once events are handled, so the test waits with the event loop
  // running instead of looking straight after Close().
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 2000));
  EXPECT_FALSE(backend->isOpen(input));
  EXPECT_FALSE(backend->isOpen(output));
}

TEST_F(CloseFlow, NoKeepsTheWindowWithEverythingOffAndTheSlidersWhereTheyWere) {
  // Both values lie inside their ranges and differ from the start positions 2 and 15, so a close
  // that reset the sliders would be noticed.
  form->TrackBar5->SetPosition(-7);
  form->TrackBar1->SetPosition(99);
  const AtQuestion seen = CloseAnswering(Qt::Key_Escape);
  ExpectSwitchedOffAndStoppedFirst(seen);
  // Gives a deletion that was only posted the chance to run. Without these two steps a window
  // about to be freed would still pass as kept.
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  for (TRxSwitch* sw : AllSwitches()) EXPECT_FALSE(sw->StateOn());
  EXPECT_EQ(form->TrackBar5->Position(), -7);
  EXPECT_EQ(form->TrackBar1->Position(), 99);
  EXPECT_FALSE(backend->isOpen(input));
  EXPECT_FALSE(backend->isOpen(output));
}

TEST_F(CloseFlow, ClosingWithoutEverStartingStillAsks) {
  bool asked = false;
  SetMessageDlgObserver([&](QMessageBox& box) {
    asked = true;
    box.done(0);  // closed without an answer: that is not Yes
  });
  // Close() gives false when the window stays. Audio was never started here, so the question
  // cannot depend on an open device.
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(form->isVisible());
}

// Which control feeds which field: the switch and the slider of each effect.
// Each effect's switch and slider, in chain order (the order of EffectTable).
struct EffectControls {
  const char* switchName;
  const char* sliderName;
};
// The index ties three lists together: this one, EffectTable and the amounts of each case below.
// Index 4, for instance, is Pitch: RxSwitch6, TrackBar5 and the fifth amount. The switch's number
// is one above the slider's throughout.
const std::vector<EffectControls> kEffectControls = {
    {"RxSwitch2", "TrackBar1"}, {"RxSwitch3", "TrackBar2"}, {"RxSwitch4", "TrackBar3"}, {"RxSwitch5", "TrackBar4"},
    {"RxSwitch6", "TrackBar5"}, {"RxSwitch7", "TrackBar6"}, {"RxSwitch8", "TrackBar7"},
};

TEST_F(Form1Test, RecordedBlockIsProcessedWithTheControlsSettingsAndPlayed) {
  struct Case {
    const char* name;
    std::vector<int> on;                // indices into kEffectControls
    std::vector<std::int32_t> amounts;  // one per effect, in chain order
  };
  // The same values as the sliders' start positions, in chain order. The single-effect cases
  // change one of them and keep the rest, so effects that are off still have amounts set, and
  // these must not touch the block.
  const std::vector<std::int32_t> startUp = {15, 50, 10, 0, 2, 1024, 1024};
  const std::vector<Case> cases = {
      {"all off", {}, startUp},
      {"distortion", {0}, {90, 50, 10, 0, 2, 1024, 1024}},
      {"volume", {1}, {15, 20, 10, 0, 2, 1024, 1024}},
      {"robotdist", {2}, {15, 50, 33, 0, 2, 1024, 1024}},
      {"noisegate", {3}, {15, 50, 10, 7, 2, 1024, 1024}},
      {"pitch", {4}, {15, 50, 10, 0, -13, 1024, 1024}},
      {"bumpy", {5}, {15, 50, 10, 0, 2, 300, 1024}},
      {"bumpyback", {6}, {15, 50, 10, 0, 2, 1024, 1700}},
      {"all on", {0, 1, 2, 3, 4, 5, 6}, {40, 30, 5, 3, 25, 700, 1500}},
  };
  form->RxSwitch1->SetStateOn(false);
  StartAudio();
  const std::vector<char> recorded = TestBlock(2048);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEffectSettings expected;
    for (std::size_t e = 0; e < kEffectControls.size(); ++e) {
      const EffectControls& controls = kEffectControls[e];
      const bool on = std::find(c.on.begin(), c.on.end(), static_cast<int>(e)) != c.on.end();
      Switch(controls.switchName)->SetStateOn(on);
      Slider(controls.sliderName)->SetPosition(c.amounts[e]);
      // EffectTable holds pointers to members, so each row names the switch field and the amount
      // field of one effect. The controls and the expected settings are filled from the same
      // index.
      expected.*EffectTable[e].On = on;
      expected.*EffectTable[e].Amount = c.amounts[e];
    }
    // The chain's own result for these settings, from the same noise state.
    const std::uint32_t seed = RandomSeed;
    std::vector<char> processed = recorded;
    ASSERT_TRUE(ProcessBlock(reinterpret_cast<std::uint8_t*>(processed.data()), 2048, 2048, expected));
    // The run above may have drawn random numbers. Putting the seed back lets the window's run
    // draw the same ones; otherwise an effect that uses noise would give other bytes than
    // expected.
    RandomSeed = seed;
    if (!c.on.empty()) {
      // Guards against a case that proves nothing: if the settings left the block as it was, a
      // window that ignored its controls would pass too.
      ASSERT_NE(processed, recorded) << "the case must change the block";
    }

    // Leaves only this case's write for Played(). It has to come before Record, which remembers a
    // position in the same list.
    backend->clearCalls();
    Record(recorded);
    const auto played = Played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], processed);
    // The player stays open through all the cases, so the written buffer is played out and its
    // event handled before the next block comes.
    ASSERT_NE(backend->playNextOutput(output), nullptr);
    ProcessMessages();
  }
}

// A block of another size than the chain's is neither played nor drawn, and
// stderr says so once for each run of such blocks.
TEST_F(Form1Test, BlocksOfAnotherSizeAreDroppedAndToldOncePerRun) {
  // With the graph off nothing would be drawn anyway, and the meter check below would prove
  // nothing.
  ASSERT_TRUE(form->RxSwitch1->StateOn());
  StartAudio();
  // Loud enough that drawing it would move the meter to its last lamp.
  const std::vector<char> odd(1000, static_cast<char>(255));
  testing::internal::CaptureStderr();
  Record(odd);
  Record(odd);
  const std::string firstRun = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Played().empty());
  // Checked before the block of the right size is recorded, since that one is drawn and may move
  // the meter.
  EXPECT_EQ(form->RxGIFAnimator1->FrameIndex(), 0);
  testing::internal::CaptureStderr();
  // A block of the right size ends the run, so the next odd one must be told again. That is why
  // each captured text holds one line: the first from two dropped blocks, the second from one.
  Record(TestBlock(2048));
  Record(odd);
  const std::string afterAGoodBlock = testing::internal::GetCapturedStderr();
  // The list has not been cleared since the start, so this counts the whole test: four blocks
  // recorded, one played.
  EXPECT_EQ(Played().size(), 1u);
  for (const std::string& told : {firstRun, afterAGoodBlock}) {
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("1000 bytes"), std::string::npos) << told;
    EXPECT_NE(told.find("2048"), std::string::npos) << told;
  }
}

TEST_F(Form1Test, BlocksAreDrawnOnlyWhileGraphIsOn) {
  StartAudio();
  const std::vector<char> loud(2048, static_cast<char>(255));
  form->RxSwitch1->SetStateOn(false);
  Record(loud);
  EXPECT_EQ(Played().size(), 1u);
  EXPECT_EQ(form->RxGIFAnimator1->FrameIndex(), 0);
  form->RxSwitch1->SetStateOn(true);
  Record(loud);
  EXPECT_EQ(Played().size(), 2u);
  // The effects are off at the start, so the 255s reach the meter unchanged. The loudest block
  // gives frame 8, although the animation has 16 frames.
  EXPECT_EQ(form->RxGIFAnimator1->FrameIndex(), 8);
}

TEST_F(Form1Test, WwwAndAboutOpenTheirPagesWithTheDesktopsHandler) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile manual(dir.filePath("manual.html"));
  ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
  manual.close();
  const QString previousDir = QDir::currentPath();
  // The button names its file without a directory, so the test makes a folder that holds one the
  // current directory. This applies to the whole process.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  std::vector<TShellExecuteCall> calls;
  SetShellOpenHook([&](const TShellExecuteCall& call) {
    calls.push_back(call);
    return true;
  });
  QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
  QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
  // Put back before the first check that can end the test, so a failure does not leave later tests
  // in a folder that is deleted with dir.
  QDir::setCurrent(previousDir);

  ASSERT_EQ(calls.size(), 2u);
  const std::vector<std::string> files = {QUARVEL_WEB_PAGE, "manual.html"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(calls[i].owner, form.data());
    EXPECT_EQ(calls[i].operation, "open");
    EXPECT_EQ(calls[i].file, files[i]);
    EXPECT_EQ(calls[i].parameters, std::nullopt);
    EXPECT_EQ(calls[i].directory, std::nullopt);
    EXPECT_EQ(calls[i].showCmd, 1);
  }
  EXPECT_EQ(calls[0].target, QUrl(QStringLiteral(QUARVEL_WEB_PAGE)));
  ASSERT_TRUE(calls[1].target.isLocalFile());
  // The folder may be reached through a symbolic link, so both paths are resolved before they are
  // compared. The file has to exist for this: canonicalFilePath() is empty for one that does not.
  EXPECT_EQ(QFileInfo(calls[1].target.toLocalFile()).canonicalFilePath(), QFileInfo(manual).canonicalFilePath());
}

}  // namespace
