// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real program `quarvel` started by a test on the test display, with
// its window found and its controls reached at their places in the client
// area. The program is killed when this object goes, whatever happened.

#include "app/window_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

#include <QImage>
#include <QRect>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kWindowTitle[] = "Quarvel Audio DSP";
inline constexpr char kQuestionTitle[] = "Confirm";

// Places of the controls in the client area (app/window_layout.h).
namespace Place {
constexpr QRect Of(const TControlPlace& place) { return {place.Left, place.Top, place.Width, place.Height}; }
inline constexpr QRect Start = Of(WindowPlace::BitBtn1);
inline constexpr QRect Stop = Of(WindowPlace::BitBtn2);
inline constexpr QRect Graph = Of(WindowPlace::RxSwitch1);
// The effect switches RxSwitch2..RxSwitch8, top to bottom.
inline constexpr QRect Distortion = Of(WindowPlace::RxSwitch2);
inline constexpr QRect Volume = Of(WindowPlace::RxSwitch3);
inline constexpr QRect RobotDist = Of(WindowPlace::RxSwitch4);
inline constexpr QRect NoiseGate = Of(WindowPlace::RxSwitch5);
inline constexpr QRect Pitch = Of(WindowPlace::RxSwitch6);
inline constexpr QRect Bumpy = Of(WindowPlace::RxSwitch7);
inline constexpr QRect Bumpyback = Of(WindowPlace::RxSwitch8);
// The sliders of NoiseGate (TrackBar4) and Pitch (TrackBar5).
inline constexpr QRect NoiseGateAmount = Of(WindowPlace::TrackBar4);
inline constexpr QRect PitchAmount = Of(WindowPlace::TrackBar5);
inline constexpr QRect ClientArea = Of(WindowPlace::Image2);  // the background fills it
}  // namespace Place

class QuarvelWindow {
 public:
  // Starts the program with the test's environment changed by `environment`
  // and waits for its window. Check shown() before using it.
  explicit QuarvelWindow(const std::map<std::string, std::string>& environment = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Runs `command`, a program that starts quarvel itself (its window is
  // waited for the same way); process() is then that program.
  explicit QuarvelWindow(std::vector<std::string> command, const std::map<std::string, std::string>& environment = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

  bool shown() const { return window_.has_value(); }
  XWindowId window() const { return *window_; }
  ChildProcess& process() { return *process_; }
  // The program's standard error so far, for failure messages.
  std::string log() const { return process_->standardError(); }

  // The client area as the screen shows it, or a part of it.
  QImage grab() const;
  QImage grab(QRect part) const;
  // Clicks the middle of a control with the left button.
  bool click(QRect control) const;
  // Clicks a control and waits until its pixels have changed: the program
  // has handled the click and repainted.
  bool clickAndWaitForRepaint(QRect control, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Gives the slider the focus with a click at its left end and sends keys
  // to it (e.g. End, for its maximum); waits until the slider has repainted.
  bool setSliderWithKeys(QRect slider, const std::vector<std::string>& keys,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until `part` of the client area differs from `before`.
  bool waitForChange(QRect part, const QImage& before, std::chrono::milliseconds timeout) const;

  // Closes the window as its close box does, answers the question with
  // Return (Yes is the default) and waits for the program to end; the exit
  // code, or nullopt when it did not end in time. `beforeAnswer` runs while
  // the question is on the screen, with the question's window.
  std::optional<int> closeAndAnswerYes(const std::function<void(XWindowId question)>& beforeAnswer = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  std::string outputPath_;
  std::unique_ptr<ChildProcess> process_;
  std::optional<XWindowId> window_;
};

// Where the test's own files go (the build folder's test directory).
std::string TestOutputPath(const std::string& name);
