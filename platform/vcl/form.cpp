// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/form.h"

#include "platform/vcl/picture.h"
#include "platform/vcl/window_font.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) { setFont(WindowFont()); }

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

bool TForm::LoadIcon(const std::string& path) {
  const QImage icon = LoadPicture(path);
  if (icon.isNull()) return false;
  setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  return true;
}

void TForm::SetOuterSize(int width, int height) {
  outerWidth_ = width;
  outerHeight_ = height;
}

void TForm::SetClientSize(int width, int height) { resize(width, height); }

void TForm::SetTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  firstTabStop_ = controls.size() > 0 ? *controls.begin() : nullptr;
  for (QWidget* control : controls) {
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

static bool TakesTabFocus(const QWidget* control, const QWidget* window) {
  return (control->focusPolicy() & Qt::TabFocus) != 0 && control->isEnabled() && control->isVisibleTo(window);
}

QWidget* TForm::FirstInTabOrder() const {
  // Qt keeps the order as a ring through every widget, so where the ring
  // starts after the window says nothing about the first stop.
  if (firstTabStop_ != nullptr && TakesTabFocus(firstTabStop_, this)) return firstTabStop_;
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (TakesTabFocus(w, this)) return w;
  }
  return nullptr;
}

QPoint TForm::CentredPosition(const QSize& screen) const {
  return {std::max(0, (screen.width() - outerWidth_) / 2), std::max(0, (screen.height() - outerHeight_) / 2)};
}

void TForm::ShowCentred() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    move(area.topLeft() + CentredPosition(area.size()));
  }
  // Given before showing, the focus goes to this control when the window
  // becomes active.
  if (QWidget* first = FirstInTabOrder()) first->setFocus(Qt::ActiveWindowFocusReason);
  show();
  // Ask for the keyboard: window managers usually activate a new window
  // themselves, but a bare X server (no window manager) only does so on request.
  activateWindow();
}

void TForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->ignore();
    return;
  }
  TCloseAction action = caHide;
  if (OnClose) {
    closing_ = true;
    OnClose(this, action);
    closing_ = false;
  }
  switch (action) {
    case caNone:
      event->ignore();
      return;
    case caMinimize:
      event->ignore();
      showMinimized();
      return;
    case caHide:
      event->accept();
      break;
    case caFree:
      event->accept();
      deleteLater();
      break;
  }
  if (OnClosed) OnClosed(this);
}
