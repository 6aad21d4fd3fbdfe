// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif_file.h"

#include <QFile>
#include <QSaveFile>
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Converts a GifPicture to GIF bytes through giflib and back. Writing validates the picture first,
// then emits screen descriptor, optional looping extension and frames in that order, gathering the
// bytes in memory until the encoder is closed. Reading has giflib decode the whole file, then
// copies out the palette, frames and per-frame settings, refusing layouts GifPicture cannot hold.
// Open giflib handles sit in unique_ptrs, so an exception on the way still closes them.
std::runtime_error gifError(const QString& path, const char* what, int code) {
  const char* reason = GifErrorString(code);
  return std::runtime_error(path.toStdString() + ": " + what + ": " + (reason ? reason : "unknown giflib error"));
}

// Returns the exponent, or 0 for a size that is no power of two from 2 to 256: 4 gives 2, while 3
// and 1 give 0.
int bitsForPaletteSize(std::size_t size) {
  for (int bits = 1; bits <= 8; ++bits) {
    if (std::size_t{1} << bits == size) return bits;
  }
  return 0;
}

void checkPicture(const QString& path, const GifPicture& picture) {
  const auto fail = [&](const std::string& why) { return std::runtime_error(path.toStdString() + ": " + why); };
  // GIF stores these sizes in 16 bits, hence the limit of 65535.
  if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535) {
    throw fail("picture size out of range");
  }
  if (bitsForPaletteSize(picture.palette.size()) == 0) {
    throw fail("colour table must hold 2, 4, ... or 256 entries");
  }
  if (picture.frames.empty()) throw fail("no frames");
  const auto pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  for (const auto& frame : picture.frames) {
    // putFrame copies width bytes per row without checking, so it relies on this exact size.
    if (frame.size() != pixels) throw fail("frame size differs from picture size");
    for (std::uint8_t index : frame) {
      if (index >= picture.palette.size()) throw fail("colour index beyond the colour table");
    }
  }
  // Any negative index means no transparency, so only the upper bound matters. The cast keeps the
  // comparison signed; otherwise -1 would turn into a huge unsigned number and be refused.
  if (picture.transparentIndex >= static_cast<int>(picture.palette.size())) {
    throw fail("transparent index beyond the colour table");
  }
  if (picture.delayCentiseconds < 0 || picture.delayCentiseconds > 65535) throw fail("delay out of range");
}

struct GifWriterCloser {
  // The close result is dropped here, since this runs while an error is already being thrown; the
  // successful path in writeGif closes the handle itself.
  void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct GifReaderCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

struct ColorMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// GifMakeMapObject accepts only power-of-two sizes, which checkPicture has established by now. The
// alpha part of each colour is dropped.
std::unique_ptr<ColorMapObject, ColorMapDeleter> makeColorMap(const std::vector<QRgb>& palette) {
  std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(static_cast<int>(palette.size()), nullptr));
  if (!map) throw std::runtime_error("out of memory for a GIF colour table");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    map->Colors[i].Red = static_cast<GifByteType>(qRed(palette[i]));
    map->Colors[i].Green = static_cast<GifByteType>(qGreen(palette[i]));
    map->Colors[i].Blue = static_cast<GifByteType>(qBlue(palette[i]));
  }
  return map;
}

// Belongs between the screen descriptor and the first frame, because it applies to the whole
// animation. findLoop in readGif recognises the same 11 identifier bytes.
void putLoopExtension(const QString& path, GifFileType* gif) {
  static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType loopForever[] = {1, 0, 0};  // sub-block 1, loop count 0 = for ever
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof application, application) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof loopForever, loopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    throw gifError(path, "cannot write the looping extension", gif->Error);
  }
}

// The control block goes first because it governs the image descriptor that follows it.
void putFrame(const QString& path, GifFileType* gif, const GifPicture& picture,
              const std::vector<std::uint8_t>& frame) {
  GraphicsControlBlock control{};
  // The frame stays on screen when the next one is drawn, so transparent pixels in a later frame
  // show what was there before.
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = picture.delayCentiseconds;
  control.TransparentColor = picture.transparentIndex < 0 ? NO_TRANSPARENT_COLOR : picture.transparentIndex;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR) {
    throw gifError(path, "cannot write a frame's control block", gif->Error);
  }
  // Offset 0, 0, full size and no local colour table: the one frame layout readGif accepts.
  if (EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_ERROR) {
    throw gifError(path, "cannot write a frame's descriptor", gif->Error);
  }
  // EGifPutLine takes a non-const buffer, so each row is copied rather than passing the caller's
  // const frame.
  std::vector<GifPixelType> row(static_cast<std::size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    const auto* source = frame.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
    std::memcpy(row.data(), source, row.size());
    if (EGifPutLine(gif, row.data(), picture.width) == GIF_ERROR) {
      throw gifError(path, "cannot write a frame's pixels", gif->Error);
    }
  }
}

// giflib's output function: appends to the QByteArray given as user data.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
  // giflib treats a count lower than requested as a failed write.
  return count;
}

}  // namespace

void writeGif(const QString& path, const GifPicture& picture) {
  checkPicture(path, picture);
  // The file is encoded in memory and then saved in one go, so that a failure
  // leaves no half-written picture and the file gets the usual permissions.
  QByteArray bytes;
  int error = 0;
  std::unique_ptr<GifFileType, GifWriterCloser> gif(EGifOpen(&bytes, appendBytes, &error));
  if (!gif) throw gifError(path, "cannot start the file", error);
  // Must come before EGifPutScreenDesc, which writes the signature; true selects GIF89a, the
  // version that defines the extensions used here.
  EGifSetGifVersion(gif.get(), true);
  const auto map = makeColorMap(picture.palette);
  if (EGifPutScreenDesc(gif.get(), picture.width, picture.height, 8, 0, map.get()) == GIF_ERROR) {
    throw gifError(path, "cannot write the screen descriptor", gif->Error);
  }
  if (picture.loops) putLoopExtension(path, gif.get());
  for (const auto& frame : picture.frames) putFrame(path, gif.get(), picture, frame);
  // Closing writes the final trailer and can fail, so it is done by hand to see the error.
  // release() keeps the deleter from closing the handle a second time, and bytes is complete only
  // after this call.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &error) == GIF_ERROR) throw gifError(path, "cannot finish the file", error);
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and commit() moves it into place, so a failure in any of
  // the three steps leaves an existing file at path as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error(path.toStdString() + ": cannot write: " + file.errorString().toStdString());
  }
}

GifFileContents readGif(const QString& path) {
  int error = 0;
  const QByteArray name = QFile::encodeName(path);
  std::unique_ptr<GifFileType, GifReaderCloser> gif(DGifOpenFileName(name.constData(), &error));
  if (!gif) throw gifError(path, "cannot open", error);
  if (DGifSlurp(gif.get()) == GIF_ERROR) throw gifError(path, "cannot read", gif->Error);
  const auto fail = [&](const std::string& why) { return std::runtime_error(path.toStdString() + ": " + why); };
  if (!gif->SColorMap) throw fail("no global colour table");

  GifFileContents contents;
  QFile file(path);
  // Six characters go into a seven-byte array that starts zeroed, so version stays a terminated
  // string.
  if (!file.open(QIODevice::ReadOnly) || file.read(contents.version, 6) != 6) throw fail("cannot read the signature");
  GifPicture& picture = contents.picture;
  picture.width = gif->SWidth;
  picture.height = gif->SHeight;
  for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    picture.palette.push_back(qRgb(c.Red, c.Green, c.Blue));
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& desc = image.ImageDesc;
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != picture.width || desc.Height != picture.height) {
      throw fail("frame " + std::to_string(i) + " does not cover the whole picture");
    }
    if (desc.ColorMap) throw fail("frame " + std::to_string(i) + " carries its own colour table");
    contents.interlaced = contents.interlaced || desc.Interlace;
    const auto pixels = static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height);
    // Copied, because giflib frees RasterBits when the handle closes at the end of this function.
    picture.frames.emplace_back(image.RasterBits, image.RasterBits + pixels);
    GraphicsControlBlock control{};
    // Colour 0 is a valid transparent index, so zero initialisation alone would not mean "none". A
    // frame without a control block ends up with delay 0 and index -1.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif.get(), i, &control);
    contents.framesDelay.push_back(control.DelayTime);
    contents.framesTransparent.push_back(control.TransparentColor);
  }
  // giflib hands the extensions that stand before a frame to that frame.
  const auto findLoop = [&](int count, const ExtensionBlock* blocks) {
    for (int i = 0; i < count; ++i) {
      // The length is compared first, so memcmp never reads past a shorter block. The loop count
      // itself is not examined.
      if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
          std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0) {
        picture.loops = true;
      }
    }
  };
  // These are the extensions standing after the last frame; the loop below covers those before
  // each frame.
  findLoop(gif->ExtensionBlockCount, gif->ExtensionBlocks);
  for (int i = 0; i < gif->ImageCount; ++i) {
    findLoop(gif->SavedImages[i].ExtensionBlockCount, gif->SavedImages[i].ExtensionBlocks);
  }
  if (!contents.framesDelay.empty()) {
    picture.delayCentiseconds = contents.framesDelay.front();
    picture.transparentIndex = contents.framesTransparent.front();
  }
  return contents;
}
