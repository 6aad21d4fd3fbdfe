// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/api/hwnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace {

// One posted message on its way to a window.
class MessageEvent : public QEvent {
 public:
  static QEvent::Type kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit MessageEvent(const TMessage& message) : QEvent(kind()), message_(message) {}
  TMessage& message() { return message_; }

 private:
  TMessage message_;
};

// The hidden window: a QObject that lives on the thread that made it, so Qt
// delivers its posted events there, one at a time, in the order posted.
class HiddenWindow : public QObject {
 public:
  explicit HiddenWindow(TWndMethod method) : method_(std::move(method)) {}

  // Set when the window is deallocated; from then on nothing reaches method_.
  void close() { closed_.store(true); }
  bool dispatching() const { return depth_ > 0; }

  bool event(QEvent* event) override {
    if (event->type() != MessageEvent::kind()) return QObject::event(event);
    if (closed_.load()) return true;
    ++depth_;
    try {
      method_(static_cast<MessageEvent*>(event)->message());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "quarvel: a window message handler failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "quarvel: a window message handler failed\n");
    }
    --depth_;
    return true;
  }

 private:
  TWndMethod method_;
  std::atomic<bool> closed_{false};
  int depth_ = 0;  // messages being handled now (a handler may run a nested loop); own thread only
};

// Every live window by handle. Posting looks the window up and queues the
// event under the lock, and deallocating takes the window out under the same
// lock before deleting it, so a post never reaches a deleted object.
struct WindowTable {
  std::mutex lock;
  std::unordered_map<HWND, HiddenWindow*> windows;
  HWND lastHandle = 0;
};

WindowTable& table() {
  static WindowTable instance;
  return instance;
}

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  // After four billion windows there is no unused handle left: no window (0).
  if (t.lastHandle == std::numeric_limits<HWND>::max()) return 0;
  const HWND handle = ++t.lastHandle;
  t.windows.emplace(handle, new HiddenWindow(std::move(method)));
  return handle;
}

void DeallocateHWnd(HWND wnd) {
  HiddenWindow* window = nullptr;
  {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto found = t.windows.find(wnd);
    if (found == t.windows.end()) return;
    window = found->second;
    t.windows.erase(found);
  }
  window->close();
  // Deleting a QObject drops the events still posted to it. A window that is
  // handling a message right now, or that belongs to another thread, is
  // deleted by its own thread once it gets there.
  if (window->thread() == QThread::currentThread() && !window->dispatching()) {
    delete window;
  } else {
    window->deleteLater();
  }
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.windows.find(wnd);
  if (found == t.windows.end()) return false;
  QCoreApplication::postEvent(found->second, new MessageEvent(TMessage{msg, wParam, lParam, 0}));
  return true;
}
