// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel: the program. Its command line is answered first, before the
// window system starts (app/command_line.h); then it shows the window and
// ends with exit code 0 once the main window has closed.

#include "app/command_line.h"
#include "app/pictures.h"
#include "app/unit1.h"
#include "platform/pulse/pulse_backend.h"
#include "platform/vcl/application.h"

#include <cstddef>
#include <span>

int main(int argc, char** argv) {
  if (const auto exitCode = AnswerBeforeTheWindow(std::span(argv, static_cast<std::size_t>(argc)).subspan(1)))
    return *exitCode;
  // The devices go to the desktop's sound server (PULSE_SERVER, or the
  // session's, with its default source and sink).
  SetWaveBackend(MakePulseBackend());
  RegisterPictures();
  TApplication application(argv[0]);
  application.SetTitle("Quarvel Audio DSP");
  application.SetDesktopEntry(QUARVEL_APPSTREAM_ID);
  application.SetIcon(PicturePath("icon.png"));
  application.CreateForm<TForm1>();
  const int exitCode = application.Run();
  // The window and its devices are gone; let the sound server connection go
  // while the event loop's application object still exists.
  SetWaveBackend(nullptr);
  return exitCode;
}
