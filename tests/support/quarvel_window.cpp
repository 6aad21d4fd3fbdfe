// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/quarvel_window.h"

#include "tests/support/wait_for.h"

#include <filesystem>
#include <utility>

#ifndef QUARVEL_PROGRAM
#error "QUARVEL_PROGRAM (the path of the built program) must be defined by the build"
#endif

namespace {

using namespace std::chrono_literals;

bool IsPlain(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != image.pixel(0, 0)) return false;
  return true;
}

QPoint Middle(QRect control) { return {control.x() + control.width() / 2, control.y() + control.height() / 2}; }

}  // namespace

std::string TestOutputPath(const std::string& name) { return (std::filesystem::current_path() / name).string(); }

QuarvelWindow::QuarvelWindow(const std::map<std::string, std::string>& environment, std::chrono::milliseconds timeout)
    : QuarvelWindow(std::vector<std::string>{QUARVEL_PROGRAM}, environment, timeout) {}

QuarvelWindow::QuarvelWindow(std::vector<std::string> command, const std::map<std::string, std::string>& environment,
                             std::chrono::milliseconds timeout)
    : outputPath_(TestOutputPath("quarvel-output.log")),
      process_(std::make_unique<ChildProcess>(std::move(command), environment, outputPath_)) {
  if (!process_->started()) return;
  // Another program's window of the same name would be found too; the test
  // display holds only ours.
  window_ = WaitForWindowNamed(kWindowTitle, timeout);
  // The window is up before the first paint; wait until its pixels show
  // something other than the one plain colour the server gives a new window.
  if (window_ && !WaitFor([this] { return !IsPlain(grab()); }, timeout, 20ms)) window_.reset();
}

QImage QuarvelWindow::grab() const { return GrabWindow(*window_); }

QImage QuarvelWindow::grab(QRect part) const { return grab().copy(part); }

bool QuarvelWindow::click(QRect control) const {
  const QPoint at = Middle(control);
  return ClickInWindow(*window_, at.x(), at.y());
}

bool QuarvelWindow::waitForChange(QRect part, const QImage& before, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return grab(part) != before; }, timeout, 5ms);
}

bool QuarvelWindow::clickAndWaitForRepaint(QRect control, std::chrono::milliseconds timeout) const {
  const QImage before = grab(control);
  return click(control) && waitForChange(control, before, timeout);
}

bool QuarvelWindow::setSliderWithKeys(QRect slider, const std::vector<std::string>& keys,
                                      std::chrono::milliseconds timeout) const {
  const QImage before = grab(slider);
  // At its far left end a click on the slider only gives it the focus, or
  // pages it down, which the keys then override.
  return ClickInWindow(*window_, slider.x() + 1, slider.y() + slider.height() / 2) && PressKeys(keys) &&
         waitForChange(slider, before, timeout);
}

std::optional<int> QuarvelWindow::closeAndAnswerYes(const std::function<void(XWindowId question)>& beforeAnswer,
                                                    std::chrono::milliseconds timeout) {
  if (!RequestClose(*window_)) return std::nullopt;
  const std::optional<XWindowId> question = WaitForWindowNamed(kQuestionTitle, timeout);
  if (!question) return std::nullopt;
  if (beforeAnswer) beforeAnswer(*question);
  // Without a window manager nobody hands the new dialog the focus; do it
  // as one would, then press Return for the default button.
  if (!FocusWindow(*question) || !PressKeys({"Return"})) return std::nullopt;
  return process_->waitForExit(timeout);
}
