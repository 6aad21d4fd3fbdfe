// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/window_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(WindowFontTest, IsElevenPixelsOfTheMetricCompatibleSansSerif) {
  const QFontInfo info(WindowFont());
  EXPECT_EQ(info.pixelSize(), 11);
  EXPECT_FALSE(info.italic());
  EXPECT_EQ(info.weight(), QFont::Normal);
  // fonts-liberation2 is one of the packages the program is built with.
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
      << "install fonts-liberation2 (scripts/install-deps)";
  EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans"));
}

}  // namespace
