// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: initialises the window system, carries the
// program's title (the name the desktop lists it under), creates the main
// window and runs the event loop until the main window has closed.
//
// The first form created is the main window. Closing it (hidden or freed by
// its close handler) ends the event loop; Run then destroys it if its close
// handler did not, and returns 0. The application owns every form it created
// and destroys those still there when it is destroyed.

#include "platform/vcl/form.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QApplication;

class TApplication {
 public:
  // programPath is argv[0]; no other argument reaches the window system (the
  // program answers its own options before the window system starts).
  explicit TApplication(const char* programPath);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  std::string Title() const;
  void SetTitle(const std::string& title);
  // The desktop entry's name without ".desktop" (Wayland matches the window
  // to the entry and its icon by it).
  void SetDesktopEntry(const std::string& name);
  // The icon of every window of the program. False when it cannot be read.
  bool SetIcon(const std::string& path);

  template <class TF>
  TF* CreateForm() {
    auto* form = new TF(nullptr);
    Adopt(form);
    return form;
  }
  TForm* MainForm() const { return mainForm_.data(); }

  // Shows the main window centred with the focus on its first control in tab
  // order, and runs the event loop until the main window has closed.
  int Run();

 private:
  void Adopt(TForm* form);

  std::string title_;
  int argc_ = 1;
  char* argv_[2];
  std::unique_ptr<QApplication> app_;
  QPointer<TForm> mainForm_;
  std::vector<QPointer<TForm>> forms_;
};
