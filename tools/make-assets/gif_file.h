// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRgb>
#include <QString>

#include <cstdint>
#include <vector>

// A GIF89a picture held as colour indices: one global colour table and one or
// more frames, each covering the whole picture. This is all the generator
// writes and all the checks read; local colour tables and partial frames are
// not represented.
struct GifPicture {
  int width = 0;                                  // pixels
  int height = 0;                                 // pixels
  std::vector<QRgb> palette;                      // global colour table, 2..256 entries, a power of two
  std::vector<std::vector<std::uint8_t>> frames;  // each width * height indices, row by row
  int transparentIndex = -1;                      // palette index shown as transparent, -1 for none
  int delayCentiseconds = 0;                      // delay after each frame, hundredths of a second
  bool loops = false;                             // carries the looping (NETSCAPE2.0) extension
};

// Writes the picture to path. Throws std::runtime_error with giflib's reason
// when the file cannot be written or the picture is malformed.
void writeGif(const QString& path, const GifPicture& picture);

// Reads a GIF file back into a GifPicture. Throws std::runtime_error when the
// file cannot be read, has no global colour table, or has a frame that does not
// cover the whole picture or carries its own colour table. The delay and the
// transparent index are those of the first frame; framesDelay and
// framesTransparent give them per frame.
struct GifFileContents {
  GifPicture picture;
  std::vector<int> framesDelay;        // hundredths of a second, per frame
  std::vector<int> framesTransparent;  // transparent index per frame, -1 for none
  bool interlaced = false;             // any frame stored interlaced
  char version[7] = {};                // "GIF87a" or "GIF89a"
};
GifFileContents readGif(const QString& path);
