// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/application.h"

#include "platform/vcl/picture.h"

#include <QApplication>
#include <QIcon>

TApplication::TApplication(const char* programPath) : argv_{const_cast<char*>(programPath), nullptr} {
  app_ = std::make_unique<QApplication>(argc_, argv_);
  // Only the main window's close ends the loop, not the last dialog's.
  QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  for (const QPointer<TForm>& form : forms_) delete form.data();
}

// Kept here, not as Qt's application display name: Qt would append that name
// to the title bar of every window whose title differs, so the close question
// would read "Confirm — Quarvel Audio DSP". The desktop lists the program by
// its desktop entry and its main window's caption.
std::string TApplication::Title() const { return title_; }

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::SetDesktopEntry(const std::string& name) {
  QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}

bool TApplication::SetIcon(const std::string& path) {
  const QImage icon = LoadPicture(path);
  if (icon.isNull()) return false;
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  return true;
}

void TApplication::Adopt(TForm* form) {
  forms_.emplace_back(form);
  if (mainForm_ != nullptr) return;
  mainForm_ = form;
  // exit() ends the loop at once; quit() would first ask every window to close.
  form->OnClosed = [](TObject*) { QCoreApplication::exit(0); };
}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  mainForm_->ShowCentred();
  QApplication::exec();
  delete mainForm_.data();
  return 0;
}
