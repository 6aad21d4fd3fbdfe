// SPDX-License-Identifier: GPL-3.0-or-later
// main() of widget test programs: makes the application object first (on
// Qt's offscreen platform, chosen by the test's environment), then runs every
// test on this, the user-interface, thread.

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
