// SPDX-License-Identifier: GPL-3.0-or-later
// main() of test programs that need the Qt event loop: makes the application
// object first, then runs every test on this (the user-interface) thread.

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
