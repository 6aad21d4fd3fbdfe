// quarvel: the program. Takes no command line; ends with exit code 0 once
// the main window has closed.

#include "app/pictures.h"
#include "app/unit1.h"
#include "platform/pulse/pulse_backend.h"
#include "platform/vcl/application.h"

int main(int, char** argv) {
  // The devices go to the desktop's sound server (PULSE_SERVER, or the
  // session's, with its default source and sink).
  SetWaveBackend(MakePulseBackend());
  RegisterPictures();
  TApplication application(argv[0]);
  application.SetTitle("Quarvel Audio DSP");
  application.SetDesktopEntry("quarvel");
  application.SetIcon(PicturePath("icon.png"));
  application.CreateForm<TForm1>();
  const int exitCode = application.Run();
  // The window and its devices are gone; let the sound server connection go
  // while the event loop's application object still exists.
  SetWaveBackend(nullptr);
  return exitCode;
}
