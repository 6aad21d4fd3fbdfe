// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/form.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives real TForm windows and checks where they are centred, how they close, where the keyboard
// focus goes, what the caption is and in which order owned objects are destroyed. The close tests
// install OnClose and OnClosed handlers and then call Close(), so the request takes the whole path
// through closeEvent and back to Close()'s result. Forms on the stack end with their test, while
// those on the heap are there so that their destruction can be watched.
TEST(FormTest, CentredPositionRaisesNegativeCoordinatesToZero) {
  struct Case {
    QSize screen;
    QPoint expected;
  };
  const std::vector<Case> cases = {
      {{1024, 768}, {343, 233}}, {{1920, 1080}, {791, 389}}, {{339, 302}, {0, 0}},
      {{338, 301}, {0, 0}},      {{300, 200}, {0, 0}},       {{300, 1000}, {0, 349}},
  };
  TForm form(nullptr);
  // With this outer size, 1024 x 768 gives x = (1024 - 338) / 2 = 343 and y = (768 - 301) / 2 =
  // 233, the half pixel dropped. A 300 x 1000 screen is narrower than the form, so x is raised to
  // 0 while y is still 349.
  form.SetOuterSize(338, 301);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
    EXPECT_EQ(form.CentredPosition(c.screen), c.expected);
  }
}

TEST(FormTest, CloseActionDecidesWhatBecomesOfTheWindow) {
  struct Case {
    const char* name;
    TCloseAction action;
    bool closeReturns, visible, alive, closedRuns;
  };
  const std::vector<Case> cases = {
      {"none", caNone, false, true, true, false},
      {"hide", caHide, true, false, true, true},
      {"free", caFree, true, false, false, true},
      {"minimise", caMinimize, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form has to be on the heap because caFree ends in deleteLater(). The QPointer turns null
    // when the form is destroyed.
    QPointer<TForm> form = new TForm(nullptr);
    form->SetClientSize(100, 50);
    form->show();
    // Starts as something other than caHide, so the check below shows that the handler really was
    // handed caHide.
    TCloseAction given = caNone;
    int closed = 0;
    form->OnClose = [&](TObject* sender, TCloseAction& action) {
      EXPECT_EQ(sender, static_cast<TObject*>(form.data()));
      given = action;
      action = c.action;
    };
    form->OnClosed = [&](TObject*) { ++closed; };
    EXPECT_EQ(form->Close(), c.closeReturns);
    EXPECT_EQ(given, caHide);
    EXPECT_EQ(closed, c.closedRuns ? 1 : 0);
    QTest::qWait(0);
    // deleteLater() only posts an event. Sending the deferred deletions here makes sure that a
    // freed form is gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(!form.isNull(), c.alive);
    if (form) {
      EXPECT_EQ(form->isVisible(), c.visible);
      if (c.action == caMinimize) {
        EXPECT_TRUE(form->isMinimized());
      }
      // Only the caFree case has destroyed its form by now; the others are still owned by the
      // test.
      delete form.data();
    }
  }
}

TEST(FormTest, CloseRequestedWhileTheCloseHandlerRunsIsRefused) {
  TForm form(nullptr);
  form.show();
  int handlerRuns = 0;
  form.OnClose = [&](TObject*, TCloseAction& action) {
    ++handlerRuns;
    // A new event counts as accepted, so the refusal checked below can only come from closeEvent
    // calling ignore() while the first request is still in its handler.
    QCloseEvent nested;
    QCoreApplication::sendEvent(&form, &nested);
    EXPECT_FALSE(nested.isAccepted());
    action = caNone;
  };
  form.Close();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(form.isVisible());
}

TEST(FormTest, TabOrderIsTheOrderGivenAndTheFirstStopTakesTheFocusWhenShown) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* a = new QPushButton("a", &form);
  auto* b = new QPushButton("b", &form);
  auto* c = new QPushButton("c", &form);
  auto* unfocusable = new QWidget(&form);
  unfocusable->setFocusPolicy(Qt::NoFocus);
  // Differs from the order of creation a, b, c, so the default focus chain could not pass this
  // test.
  form.SetTabOrder({c, a, b});
  EXPECT_EQ(form.FirstInTabOrder(), c);
  form.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), c);
  std::vector<QWidget*> visited;
  // Three presses starting from c reach a, then b, then wrap round to c, passing over the widget
  // that takes no focus.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::vector<QWidget*>{a, b, c}));
}

TEST(FormTest, ShowCentredPlacesTheOuterSizeInTheScreenCentre) {
  TForm form(nullptr);
  form.SetOuterSize(338, 301);
  form.SetClientSize(330, 274);
  form.ShowCentred();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form.frameGeometry().topLeft(), screen.topLeft() + form.CentredPosition(screen.size()));
  EXPECT_EQ(form.size(), QSize(330, 274));
}

// Owned components go first, so they may still use the window's controls
// while they are destroyed.
TEST(FormTest, OwnedComponentsAreDestroyedBeforeTheControls) {
  // The QPointer turns null as soon as the control dies, so the destructor can record which of the
  // two went first. The result goes to a variable of the test, which outlives the watcher.
  struct Watcher : TComponent {
    Watcher(TComponent* owner, QWidget* control, bool& sawControl)
        : TComponent(owner), control_(control), saw_(sawControl) {}
    ~Watcher() override { saw_ = !control_.isNull(); }
    QPointer<QWidget> control_;
    bool& saw_;
  };
  bool sawControl = false;
  auto* form = new TForm(nullptr);
  auto* control = new QWidget(form);
  // No pointer is kept: the form, as owner, destroys the watcher.
  new Watcher(form, control, sawControl);
  delete form;
  EXPECT_TRUE(sawControl);
}

TEST(FormTest, CaptionIsTheWindowTitle) {
  TForm form(nullptr);
  form.SetCaption("Quarvel Audio DSP");
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quarvel Audio DSP"));
  EXPECT_EQ(form.Caption(), "Quarvel Audio DSP");
}

}  // namespace
