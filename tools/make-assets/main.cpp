// quarvel-make-assets OUTPUT_DIR: draws every picture of the window, the
// program icon and the level meter, and writes them into OUTPUT_DIR (the
// repository's assets/ folder). Run by hand through tools/make-assets/make-assets.
#include "background.h"
#include "button_plates.h"
#include "gif_file.h"
#include "icon.h"
#include "image_files.h"
#include "meter.h"
#include "smile.h"
#include "switch_glyphs.h"
#include "title.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace {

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
  savePng(drawIcon(), out.filePath("icon.png"));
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
