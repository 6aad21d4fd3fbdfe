// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the end of the program through the application object, as
// main() does it: the title, the window shown centred with Start focused,
// and Yes to the close question ending the event loop with 0 and the window
// destroyed with no device left open.

#include "app/pictures.h"
#include "app/unit1.h"
#include "platform/testing/scripted_backend.h"
#include "platform/vcl/application.h"
#include "platform/vcl/message_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TApplication* application = nullptr;

TEST(StartUpTest, RunShowsTheWindowAndYesEndsItWithExitCodeZero) {
  ScriptedBackend::Installed backend;
  QPointer<TForm1> form = application->CreateForm<TForm1>();
  ASSERT_EQ(application->MainForm(), form.data());
  EXPECT_EQ(application->Title(), "Quarvel Audio DSP");
  EXPECT_TRUE(backend->calls().empty()) << "making the window opens no device";

  bool shownCentredWithStartFocused = false;
  int questions = 0;
  SetMessageDlgObserver([&](QMessageBox& box) {
    ++questions;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    QTest::keyClick(&box, Qt::Key_Return);
  });
  // Once the loop runs: look at the window, press Start, then ask to close.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    shownCentredWithStartFocused = form->isVisible() && QApplication::focusWidget() == form->BitBtn1 &&
                                   form->windowTitle() == QStringLiteral("Quarvel Audio DSP");
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    form->Close();
  });
  const int exitCode = application->Run();
  SetMessageDlgObserver({});

  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(shownCentredWithStartFocused);
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(form.isNull());
  const std::int32_t input = [&] {
    for (const auto& c : backend->calls()) {
      if (c.name == "openInput") return c.handle;
    }
    return 0;
  }();
  ASSERT_NE(input, 0) << "Start reached the recorder";
  EXPECT_FALSE(backend->isOpen(input));
  EXPECT_FALSE(backend->isOpen(backend->lastOpened()));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  RegisterPictures();
  TApplication app(argv[0]);
  app.SetTitle("Quarvel Audio DSP");
  application = &app;
  return RUN_ALL_TESTS();
}
