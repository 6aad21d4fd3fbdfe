// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the calling thread's event loop from plain code (tests, tools, the
// program), so that window messages posted to this thread get handled. Needs
// the application object of the event loop to exist.

#include <chrono>
#include <functional>

// Handles every message and event already posted to this thread, then returns.
void ProcessMessages();

// Runs the event loop until done() holds or timeout has passed, checking done()
// after each batch of events and at least every few milliseconds. Returns
// whether done() held at the end.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
