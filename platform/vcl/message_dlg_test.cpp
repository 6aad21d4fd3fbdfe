// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/message_dlg.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Drives the message dialog as a user would and checks what it shows and which answer comes back.
// MessageDlg blocks in its own event loop, so each test installs an observer first; the dialog is
// handed to it from inside that loop, where the checks, key presses and clicks run. The observer
// has to get the dialog closed, or MessageDlg would not return to the test. Lookups by label
// compare the full text, ampersand included, and give null when no button matches.
QAbstractButton* ButtonLabelled(QMessageBox& box, const QString& label) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == label) return button;
  }
  return nullptr;
}

// Installs an observer for one test and removes it afterwards. The observer
// answers once the dialog is the active window (access keys work only
// there); a dialog it leaves open for two seconds is a failure and is closed, so that the
// test ends.
class Observing {
 public:
  explicit Observing(TMessageDlgObserver answer) {
    SetMessageDlgObserver([answer = std::move(answer)](QMessageBox& box) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
      answer(box);
      // Access keys press their button with a short animation first.
      if (!QTest::qWaitFor([&box] { return !box.isVisible(); }, 2000)) {
        ADD_FAILURE() << "the answer left the dialog open";
        box.done(QDialog::Rejected);
      }
    });
  }
  // Empties the one observer slot rather than putting back an earlier observer, so two of these
  // must not be alive at once.
  ~Observing() { SetMessageDlgObserver({}); }
};

TEST(MessageDlgTest, ConfirmationLooksAsTheQuestionShould) {
  // Set inside the observer: if the dialog never called it, none of the checks there would run and
  // the test would pass without having looked.
  bool seen = false;
  Observing observing([&](QMessageBox& box) {
    seen = true;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Confirm"));
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    EXPECT_EQ(box.text(), QStringLiteral("Close Quarvel Audio DSP, and send me a Diploma ?"));
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    QStringList labels;
    for (QAbstractButton* button : box.buttons()) labels << button->text();
    EXPECT_EQ(labels, (QStringList{"&Yes", "&No"}));
    EXPECT_EQ(box.defaultButton(), ButtonLabelled(box, "&Yes"));
    EXPECT_EQ(box.escapeButton(), ButtonLabelled(box, "&No"));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    // Leaves room for rounding of the centre: one pixel off in both x and y gives a length of 2.
    EXPECT_LE((box.frameGeometry().center() - screenCentre).manhattanLength(), 2);
    box.reject();
  });
  MessageDlg("Close Quarvel Audio DSP, and send me a Diploma ?", mtConfirmation, mbYes | mbNo, 0);
  EXPECT_TRUE(seen);
}

TEST(MessageDlgTest, AnswerIsTheButtonThatClosedTheDialog) {
  struct Case {
    const char* name;
    TMsgDlgButtons buttons;
    std::function<void(QMessageBox&)> answer;
    TModalResult expected;
  };
  // With Yes and No only (1 | 2 = 3) there is no Cancel, so Escape and closing both answer mrNo;
  // with OK and Cancel (4 | 8 = 12) Escape answers mrCancel.
  const std::vector<Case> cases = {
      {"enter takes yes", mbYes | mbNo, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, mrYes},
      {"escape takes no", mbYes | mbNo, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, mrNo},
      {"alt+n takes no", mbYes | mbNo, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_N, Qt::AltModifier); }, mrNo},
      {"alt+y takes yes", mbYes | mbNo, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Y, Qt::AltModifier); }, mrYes},
      {"click no", mbYes | mbNo, [](QMessageBox& b) { QTest::mouseClick(ButtonLabelled(b, "&No"), Qt::LeftButton); },
       mrNo},
      {"click yes", mbYes | mbNo, [](QMessageBox& b) { QTest::mouseClick(ButtonLabelled(b, "&Yes"), Qt::LeftButton); },
       mrYes},
      {"closing the dialog is no", mbYes | mbNo, [](QMessageBox& b) { b.close(); }, mrNo},
      {"ok alone, enter", mbOK, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, mrOk},
      {"ok and cancel, escape", mbOK | mbCancel, [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the reference to c stays valid for as long as the
    // observer is installed.
    Observing observing([&](QMessageBox& box) { c.answer(box); });
    EXPECT_EQ(MessageDlg("question", mtConfirmation, c.buttons, 0), c.expected);
  }
}

TEST(MessageDlgTest, TitleAndIconFollowTheKind) {
  struct Case {
    TMsgDlgType type;
    QString title;
    QMessageBox::Icon icon;
  };
  const std::vector<Case> cases = {
      {mtWarning, "Warning", QMessageBox::Warning},
      {mtError, "Error", QMessageBox::Critical},
      {mtInformation, "Information", QMessageBox::Information},
      {mtConfirmation, "Confirm", QMessageBox::Question},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    QString title;
    // NoIcon is not among the expected icons, so a dialog that never reached the observer fails
    // the comparison below.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Observing observing([&](QMessageBox& box) {
      title = box.windowTitle();
      icon = box.icon();
      box.reject();
    });
    MessageDlg("text", c.type, mbOK, 0);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(icon, c.icon);
  }
}

}  // namespace
