// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-make-assets OUTPUT_DIR: draws every picture of the window, the
// program icon at each size and as SVG, and the level meter, and writes them
// into OUTPUT_DIR (the repository's assets/ folder). Run by hand through
// tools/make-assets/make-assets.
#include "background.h"
#include "button_plates.h"
#include "gif_file.h"
#include "icon.h"
#include "icon_svg.h"
#include "image_files.h"
#include "meter.h"
#include "smile.h"
#include "switch_glyphs.h"
#include "title.h"

#include <QDir>
#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <exception>

namespace {

// The desktop's sizes of the icon besides the 32 x 32 one (icon.png), each
// drawn at its size from the same drawing as the SVG.
constexpr std::array kIconSizes{48, 64, 128, 256};

void writeIcons(const QDir& out) {
  savePng(drawIcon16Colours(), out.filePath("icon.png"));
  for (const int size : kIconSizes) savePng(drawIcon(size), out.filePath(QStringLiteral("icon-%1.png").arg(size)));
  saveSvg(iconSvg(), out.filePath("icon.svg"));
}

void writeAll(const QDir& out) {
  saveBmp24(drawBackground(), out.filePath("background.bmp"));
  saveBmp24(drawTitle(), out.filePath("title.bmp"));
  writeGif(out.filePath("smile.gif"), drawSmile());
  writeGif(out.filePath("meter.gif"), drawMeter());
  saveBmp24(drawSwitchOff(), out.filePath("switch-off.bmp"));
  saveBmp24(drawSwitchOn(), out.filePath("switch-on.bmp"));
  saveBmp24(drawButtonPlate(QStringLiteral("Start"), 1), out.filePath("button-start.bmp"));
  saveBmp24(drawButtonPlate(QStringLiteral("Stop"), 2), out.filePath("button-stop.bmp"));
  saveBmp24(drawButtonPlate(QStringLiteral("WWW"), 3), out.filePath("button-www.bmp"));
  saveBmp24(drawButtonPlate(QStringLiteral("About"), 4), out.filePath("button-about.bmp"));
  writeIcons(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarvel-make-assets OUTPUT_DIR\n");
    return 2;
  }
  // Drawing text needs a GUI application but no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.exists()) {
    std::fprintf(stderr, "quarvel-make-assets: no such folder: %s\n", argv[1]);
    return 1;
  }
  try {
    writeAll(out);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quarvel-make-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
