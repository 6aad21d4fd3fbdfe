// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/message_dlg.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <array>
#include <utility>

namespace {

// Builds a modal message box from a type and a set of button flags, runs it, and turns the button
// clicked into a modal result. One table supplies each button's label, role and result, and is
// used both to make the buttons and to read the answer. The observer kept here is shared by all
// calls and, if set, is handed each dialog once it is running.
TMessageDlgObserver& Observer() {
  static TMessageDlgObserver observer;
  return observer;
}

struct ButtonKind {
  TMsgDlgBtn button;
  const char* label;
  QMessageBox::ButtonRole role;
  TModalResult result;
};

// MessageDlg picks its default and escape buttons by position in this table, so a change of order
// must be made there too.
constexpr std::array<ButtonKind, 4> kButtons{{
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
}};

struct KindLook {
  const char* title;
  QMessageBox::Icon icon;
};

KindLook LookOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return {"Warning", QMessageBox::Warning};
    case mtError:
      return {"Error", QMessageBox::Critical};
    case mtInformation:
      return {"Information", QMessageBox::Information};
    case mtConfirmation:
      break;
  }
  // Reached for mtConfirmation and for any value not listed above.
  return {"Confirm", QMessageBox::Question};
}

// Centred on the screen, not over the active window (where Qt would put a
// dialog), once its size is final.
class ScreenCentredBox : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
};

}  // namespace

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  const KindLook look = LookOf(type);
  ScreenCentredBox dialog;
  dialog.setWindowTitle(QString::fromUtf8(look.title));
  dialog.setIcon(look.icon);
  dialog.setText(QString::fromStdString(message));
  dialog.setWindowModality(Qt::ApplicationModal);

  std::array<QPushButton*, kButtons.size()> made{};
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    // Buttons not asked for stay null in made: mbYes | mbNo fills places 0 and 1 only.
    if ((buttons & kButtons[i].button) != 0)
      made[i] = dialog.addButton(QString::fromUtf8(kButtons[i].label), kButtons[i].role);
  }
  QPushButton* const yes = made[0];
  QPushButton* const no = made[1];
  QPushButton* const ok = made[2];
  QPushButton* const cancel = made[3];
  dialog.setDefaultButton(yes != nullptr ? yes : ok);
  // With Yes, No and Cancel, Enter gives Yes and Escape gives Cancel; with only Yes and No, Escape
  // gives No.
  dialog.setEscapeButton(cancel != nullptr ? cancel : no);

  if (Observer()) {
    // exec() blocks, so the call is queued first and runs from the dialog's own event loop. The
    // captured reference stays valid because this function does not return before exec() does.
    QTimer::singleShot(0, &dialog, [&dialog] { Observer()(dialog); });
  }
  dialog.exec();

  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    // The null test matters: if no button was clicked, clickedButton() is null too and would match
    // a button that was never made.
    if (made[i] != nullptr && dialog.clickedButton() == made[i]) return kButtons[i].result;
  }
  return mrNone;
}

TMessageDlgObserver SetMessageDlgObserver(TMessageDlgObserver observer) {
  // Hands back the previous observer, so a caller can restore it later.
  return std::exchange(Observer(), std::move(observer));
}
