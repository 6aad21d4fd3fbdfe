// SPDX-License-Identifier: GPL-3.0-or-later
// The real window right after start-up, read back from the test display,
// against the stored picture tests/reference/startup.png: every pixel the
// same but in the switch captions, where the machine's font rendering may
// differ a little. Remake the picture after a deliberate change of the
// window's look with QUARVEL_WRITE_REFERENCE=1 (scripts/test-env ctest -R
// tests_start_up_screenshot_test) and look at it before committing it.

#include "tests/support/quarvel_window.h"
#include "tests/support/screenshot_compare.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr int kGlyphWidth = 19;  // the switch pictures; the caption is to their right

// The caption part of each switch.
std::vector<TextArea> CaptionAreas() {
  std::vector<TextArea> areas;
  for (const QRect sw : {Place::Graph, Place::Distortion, Place::Volume, Place::RobotDist, Place::NoiseGate,
                         Place::Pitch, Place::Bumpy, Place::Bumpyback})
    areas.push_back({sw.adjusted(kGlyphWidth, 0, 0, 0), kNavy});
  return areas;
}

std::string ReferencePath() {
  const char* dir = std::getenv("QUARVEL_REFERENCE_DIR");
  return std::string(dir != nullptr ? dir : "tests/reference") + "/startup.png";
}

// The window once it has stopped changing: the same picture three times
// in a row.
QImage SettledPicture(const QuarvelWindow& program) {
  QImage last;
  int same = 0;
  WaitFor(
      [&] {
        const QImage now = program.grab();
        same = !now.isNull() && now == last ? same + 1 : 0;
        last = now;
        return same >= 2;
      },
      10s, 50ms);
  return same >= 2 ? last : QImage();
}

TEST(StartUpScreenshot, MatchesTheStoredReferenceOutsideTheCaptions) {
  QuarvelWindow program;
  ASSERT_TRUE(program.shown()) << program.log();
  const QImage shot = SettledPicture(program);
  ASSERT_FALSE(shot.isNull()) << "the window kept changing";
  ASSERT_EQ(shot.size(), Place::ClientArea.size());

  if (std::getenv("QUARVEL_WRITE_REFERENCE") != nullptr) {
    ASSERT_TRUE(shot.save(QString::fromStdString(ReferencePath())));
    GTEST_SKIP() << "wrote " << ReferencePath();
  }
  const QImage reference(QString::fromStdString(ReferencePath()));
  ASSERT_FALSE(reference.isNull()) << "no reference picture at " << ReferencePath();

  const std::vector<TextArea> captions = CaptionAreas();
  const ScreenshotDifference difference = CompareScreenshot(shot, reference, captions);
  if (!difference.acceptable()) {
    shot.save(QString::fromStdString(TestOutputPath("startup-actual.png")));
    difference.marked.save(QString::fromStdString(TestOutputPath("startup-differences.png")));
  }
  EXPECT_TRUE(difference.sameSize);
  EXPECT_EQ(difference.pixelsOutsideText, 0) << "see " << TestOutputPath("startup-differences.png");
  for (const std::string& fault : difference.textFaults) ADD_FAILURE() << fault;
}

}  // namespace
