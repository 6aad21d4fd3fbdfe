// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hidden notification windows on the event loop of the thread that makes them.
// A message posted to a window reaches its method on that thread, one at a
// time, in the order posted, and never inside the call that posted it. A
// message posted to a window that is gone (or never was) is dropped.

#include "platform/api/mmsystem.h"

#include <functional>

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;

// Makes a hidden window whose every message goes to method. Never returns a
// handle that was handed out before.
HWND AllocateHWnd(TWndMethod method);
// Destroys the window; no message reaches its method afterwards, including
// those already posted. Unknown handles are ignored.
void DeallocateHWnd(HWND wnd);
// The default handling of a message a window does not handle itself: 0.
LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Thread-safe: queues a message for the window. False when the window is unknown.
bool PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
