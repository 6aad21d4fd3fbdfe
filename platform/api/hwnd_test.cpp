// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/api/hwnd.h"

#include "platform/api/event_loop.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
  // Equality includes the thread, so comparing whole records also checks where each message was
  // handled.
  friend bool operator==(const Received&, const Received&) = default;
};

// A window that writes down every message it gets, and on which thread.
class RecordingWindow {
 public:
  // The handler captures this and uses lock_ and got_. Both are declared before handle_, so they
  // are already constructed when the window is made.
  RecordingWindow()
      : handle_(AllocateHWnd([this](TMessage& m) {
          std::lock_guard guard(lock_);
          got_.push_back({m.Msg, m.WParam, m.LParam, std::this_thread::get_id()});
        })) {}
  // Runs before the members are destroyed, so no later message can reach them through the captured
  // pointer.
  ~RecordingWindow() { DeallocateHWnd(handle_); }
  HWND handle() const { return handle_; }
  // Returns a copy taken under the lock, so callers can read it while the handler goes on
  // appending.
  std::vector<Received> got() {
    std::lock_guard guard(lock_);
    return got_;
  }
  std::size_t count() { return got().size(); }

 private:
  std::mutex lock_;
  std::vector<Received> got_;
  HWND handle_;
};

// The count is checked before the event loop runs, which separates posting from handling. Only
// ProcessMessages delivers the three messages.
TEST(HiddenWindow, DeliversPostedMessagesLaterInPostingOrder) {
  RecordingWindow window;
  const auto me = std::this_thread::get_id();
  ASSERT_TRUE(PostMessageA(window.handle(), MM_WIM_OPEN, 7, 0));
  ASSERT_TRUE(PostMessageA(window.handle(), MM_WIM_DATA, 7, 1234));
  ASSERT_TRUE(PostMessageA(window.handle(), MM_WIM_CLOSE, 7, -5));
  EXPECT_EQ(window.count(), 0u) << "a message must never be handled inside the posting call";
  ProcessMessages();
  const std::vector<Received> expected{{MM_WIM_OPEN, 7, 0, me}, {MM_WIM_DATA, 7, 1234, me}, {MM_WIM_CLOSE, 7, -5, me}};
  EXPECT_EQ(window.got(), expected);
}

TEST(HiddenWindow, HandlesAreNonZeroAndNeverReused) {
  std::vector<HWND> seen;
  for (int i = 0; i < 4; ++i) {
    const HWND wnd = AllocateHWnd([](TMessage&) {});
    ASSERT_NE(wnd, 0u);
    for (HWND earlier : seen) EXPECT_NE(wnd, earlier);
    seen.push_back(wnd);
    // Each handle is given up before the next window is made, so a table that recycled handles
    // would repeat one here.
    DeallocateHWnd(wnd);
  }
}

TEST(HiddenWindow, MessagesToADeallocatedWindowAreDropped) {
  int handled = 0;
  const HWND wnd = AllocateHWnd([&](TMessage&) { ++handled; });
  ASSERT_TRUE(PostMessageA(wnd, MM_WOM_DONE, 1, 2));  // already queued when the window goes
  DeallocateHWnd(wnd);
  // Two cases meet here: the earlier post was accepted and is discarded with the window, while
  // this one fails because the handle has left the table.
  EXPECT_FALSE(PostMessageA(wnd, MM_WOM_DONE, 1, 2));
  ProcessMessages();
  EXPECT_EQ(handled, 0);
}

TEST(HiddenWindow, PostingToAWindowThatNeverWasFails) {
  EXPECT_FALSE(PostMessageA(0, MM_WOM_OPEN, 0, 0));
  const HWND wnd = AllocateHWnd([](TMessage&) {});
  DeallocateHWnd(wnd);
  // Handles are counted upwards, so one far above the latest has not been handed out yet. 0 is
  // never a window, since counting starts at 1.
  EXPECT_FALSE(PostMessageA(wnd + 1000, MM_WOM_OPEN, 0, 0));
  DeallocateHWnd(wnd + 1000);  // unknown handles are ignored
}

TEST(HiddenWindow, MessagesPostedFromAnotherThreadArriveOnTheWindowsThreadInOrder) {
  RecordingWindow window;
  constexpr int kMessages = 200;
  std::thread poster([&] {
    for (int i = 0; i < kMessages; ++i) PostMessageA(window.handle(), MM_WOM_DONE, 3, i);
  });
  // The poster has finished before this thread runs its loop, so all 200 messages are queued first
  // and then handled here. lParam carries the posting order.
  poster.join();
  ASSERT_TRUE(WaitUntil([&] { return window.count() == kMessages; }, 5s));
  const auto got = window.got();
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_EQ(got[i].lParam, i);
    EXPECT_EQ(got[i].thread, std::this_thread::get_id());
  }
}

TEST(HiddenWindow, PostingWhileTheWindowGoesAwayIsSafe) {
  // Two threads post as fast as they can while this thread keeps making and
  // dropping windows; run under the sanitizers this catches a post that
  // reaches a deleted window.
  std::atomic<HWND> target{0};
  std::atomic<bool> stop{false};
  auto post = [&] {
    while (!stop.load()) PostMessageA(target.load(), MM_WIM_DATA, 0, 0);
  };
  std::thread a(post), b(post);
  int handled = 0;
  for (int i = 0; i < 300; ++i) {
    const HWND wnd = AllocateHWnd([&](TMessage&) { ++handled; });
    target.store(wnd);
    // Only every third round handles messages, so in the others the window can go away with posts
    // still queued.
    if (i % 3 == 0) ProcessMessages();
    DeallocateHWnd(wnd);
  }
  stop.store(true);
  a.join();
  b.join();
  // Taken after both posters have joined, so nothing new can arrive. handled can be a plain int
  // because the windows belong to this thread and their handlers run here.
  const int handledBefore = handled;
  ProcessMessages();
  EXPECT_EQ(handled, handledBefore) << "no message may reach a window after it was deallocated";
}

// A window made on a thread with its own event loop gets its messages there.
class WindowThread : public QThread {
 public:
  std::promise<HWND> made;
  std::atomic<int> handled{0};
  std::thread::id handledOn;

 protected:
  void run() override {
    const HWND wnd = AllocateHWnd([this](TMessage&) {
      // Written before the atomic counter goes up, so whoever sees the new count also sees the
      // thread id.
      handledOn = std::this_thread::get_id();
      ++handled;
    });
    // The handle is published before exec starts. A message posted in between waits in the
    // thread's queue until the loop runs.
    made.set_value(wnd);
    exec();
    // The window is taken down on its own thread, once quit has ended the loop.
    DeallocateHWnd(wnd);
  }
};

TEST(HiddenWindow, MessagesArriveOnTheThreadThatMadeTheWindow) {
  WindowThread worker;
  auto made = worker.made.get_future();
  worker.start();
  const HWND wnd = made.get();
  ASSERT_TRUE(PostMessageA(wnd, MM_WOM_OPEN, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return worker.handled.load() == 1; }, 5s));
  worker.quit();
  worker.wait();
  EXPECT_NE(worker.handledOn, std::this_thread::get_id());
  EXPECT_NE(worker.handledOn, std::thread::id{});
}

TEST(HiddenWindow, AWindowMayDeallocateItselfInsideItsHandler) {
  int handled = 0;
  HWND wnd = 0;
  // wnd is captured by reference because it gets its value only after AllocateHWnd returns, which
  // is before any message is handled.
  wnd = AllocateHWnd([&](TMessage&) {
    ++handled;
    DeallocateHWnd(wnd);
  });
  PostMessageA(wnd, MM_WIM_DATA, 0, 0);
  // Still queued when the first handler closes the window. The window object outlives that call,
  // as deletion is deferred during handling, but its closed flag discards this message, so handled
  // stays at 1.
  PostMessageA(wnd, MM_WIM_DATA, 0, 0);
  ProcessMessages();
  ProcessMessages();
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(PostMessageA(wnd, MM_WIM_DATA, 0, 0));
}

TEST(HiddenWindow, AHandlerThatThrowsDoesNotStopLaterMessages) {
  std::vector<LPARAM> got;
  const HWND wnd = AllocateHWnd([&](TMessage& m) {
    got.push_back(m.LParam);
    // The window's event function catches this and reports it on stderr, so the exception does not
    // pass through Qt's loop and the message with 2 still arrives.
    if (m.LParam == 1) throw std::runtime_error("handler failure");
  });
  PostMessageA(wnd, MM_WIM_DATA, 0, 1);
  PostMessageA(wnd, MM_WIM_DATA, 0, 2);
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<LPARAM>{1, 2}));
  DeallocateHWnd(wnd);
}

TEST(EventLoop, WaitUntilGivesUpAfterTheTimeout) {
  EXPECT_FALSE(WaitUntil([] { return false; }, 30ms));
  // The condition is checked before the deadline, so even a timeout of zero gives true when it
  // already holds.
  EXPECT_TRUE(WaitUntil([] { return true; }, 0ms));
}

}  // namespace
