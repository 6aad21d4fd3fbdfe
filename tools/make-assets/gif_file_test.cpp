// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Checks the GIF writer and reader against each other and against bad input, using real files in a
// temporary folder. A small valid animation is the common starting point: it is written and read
// back unchanged, spoiled in one way at a time, or cut short on disk. Failures are expected as
// std::runtime_error, and a refused picture must leave no file behind.
GifPicture smallAnimation() {
  GifPicture picture;
  picture.width = 5;
  picture.height = 3;
  picture.palette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(1, 2, 3), qRgb(250, 251, 252)};
  picture.frames = {
      {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2},
      {3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 1, 2, 1, 2, 1},
      {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
  };
  picture.delayCentiseconds = 12;
  picture.transparentIndex = -1;
  picture.loops = true;
  return picture;
}

void expectSamePicture(const GifPicture& read, const GifPicture& written) {
  EXPECT_EQ(read.width, written.width);
  EXPECT_EQ(read.height, written.height);
  EXPECT_EQ(read.palette, written.palette);
  EXPECT_EQ(read.frames, written.frames);
  EXPECT_EQ(read.transparentIndex, written.transparentIndex);
  EXPECT_EQ(read.delayCentiseconds, written.delayCentiseconds);
  EXPECT_EQ(read.loops, written.loops);
}

class GifFile : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  // googletest builds a new fixture for each test, so each starts with an empty folder, which is
  // removed afterwards.
  QTemporaryDir dir_;
};

TEST_F(GifFile, ReadsBackWhatItWrote) {
  GifPicture still = smallAnimation();
  // The second picture takes the opposite choices: one frame, a transparent colour, no delay and
  // no looping extension.
  still.frames.resize(1);
  still.transparentIndex = 2;
  still.delayCentiseconds = 0;
  still.loops = false;
  const GifPicture pictures[] = {smallAnimation(), still};
  for (const GifPicture& picture : pictures) {
    // Both rounds use the same name, so the second also shows that an existing file is replaced.
    writeGif(path("round.gif"), picture);
    const GifFileContents contents = readGif(path("round.gif"));
    SCOPED_TRACE(picture.frames.size());
    expectSamePicture(contents.picture, picture);
    EXPECT_STREQ(contents.version, "GIF89a");
    EXPECT_FALSE(contents.interlaced);
    EXPECT_EQ(contents.framesDelay, std::vector<int>(picture.frames.size(), picture.delayCentiseconds));
    EXPECT_EQ(contents.framesTransparent, std::vector<int>(picture.frames.size(), picture.transparentIndex));
  }
}

TEST_F(GifFile, RefusesMalformedPicturesAndWritesNothing) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*spoil)(GifPicture&);
  };
  const Case cases[] = {
      {"palette of 3", [](GifPicture& p) { p.palette.pop_back(); }},
      {"palette of 512", [](GifPicture& p) { p.palette.resize(512); }},
      {"index beyond palette", [](GifPicture& p) { p.frames[1][4] = 4; }},
      {"short frame", [](GifPicture& p) { p.frames[2].pop_back(); }},
      {"no frames", [](GifPicture& p) { p.frames.clear(); }},
      {"zero width", [](GifPicture& p) { p.width = 0; }},
      {"transparent beyond palette", [](GifPicture& p) { p.transparentIndex = 4; }},
      {"negative delay", [](GifPicture& p) { p.delayCentiseconds = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy each time, so defects do not add up across cases.
    GifPicture picture = smallAnimation();
    c.spoil(picture);
    EXPECT_THROW(writeGif(path("bad.gif"), picture), std::runtime_error);
    // The cases share this name, so a file left by one would also fail the later ones.
    EXPECT_FALSE(QFile::exists(path("bad.gif")));
  }
}

TEST_F(GifFile, ReportsFilesItCannotWriteOrRead) {
  // The parent folder does not exist and QSaveFile does not create it, so opening fails.
  EXPECT_THROW(writeGif(path("no-such-folder/x.gif"), smallAnimation()), std::runtime_error);
  EXPECT_THROW(readGif(path("missing.gif")), std::runtime_error);

  writeGif(path("whole.gif"), smallAnimation());
  QFile whole(path("whole.gif"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  QFile cut(path("cut.gif"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // The first half keeps its signature, so the error has to come from the missing data rather than
  // from an unrecognised file.
  cut.write(bytes.left(bytes.size() / 2));
  // Closing flushes the bytes to disk before readGif opens the file by name.
  cut.close();
  EXPECT_THROW(readGif(path("cut.gif")), std::runtime_error);
}

}  // namespace
