// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A top-level window with a caption, a client area laid out in pixels and a
// close request that passes through OnClose, which may refuse it.
//
// OnClose gets the action caHide and may change it:
//   caNone      the window stays open;
//   caHide      the window is hidden;
//   caFree      the window closes and is destroyed once control is back in
//               the event loop;
//   caMinimize  the window is minimised and stays open.
// After a close that hid or freed the window, OnClosed runs (the application
// object ends its event loop there for its main window). A close request that
// arrives while OnClose is still running (from a dialog's event loop) is
// refused.
//
// The window owns the components made with it as owner (component.h); they
// are destroyed before its controls.

#include "platform/api/component.h"

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <string>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public QWidget, public TComponent {
 public:
  explicit TForm(TComponent* owner);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // The size including the frame that the layout was made for; used to
  // centre the window.
  void SetOuterSize(int width, int height);
  int Width() const { return outerWidth_; }
  int Height() const { return outerHeight_; }
  // The client area in pixels.
  void SetClientSize(int width, int height);
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }

  // The window's icon; false when the picture cannot be read.
  bool LoadIcon(const std::string& path);

  // The keyboard focus moves with Tab through the controls in this order,
  // and from the last one back to the first.
  void SetTabOrder(std::initializer_list<QWidget*> controls);
  // The first control in tab order that can take the focus, or nullptr: the
  // first one given to SetTabOrder, else the first in the focus chain.
  QWidget* FirstInTabOrder() const;

  // Where the window goes on a screen of the given size: the outer size
  // centred, each coordinate raised to 0 if negative.
  QPoint CentredPosition(const QSize& screen) const;
  // Places the window centred on its screen, shows it and gives the focus to
  // the first control in tab order.
  void ShowCentred();

  // Asks the window to close (through OnClose). True if it closed.
  bool Close() { return close(); }

  TCloseEvent OnClose;
  TNotifyEvent OnClosed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int outerWidth_ = 0;
  int outerHeight_ = 0;
  bool closing_ = false;
  QPointer<QWidget> firstTabStop_;
};
