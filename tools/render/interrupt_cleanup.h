// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <string>

// Ctrl-C (SIGINT), SIGTERM and SIGHUP while the renderer runs: the temporary
// file that the output was being written to is removed, and then the program
// ends by that signal as it would without this, so that the shell sees it
// (status 128 + the signal). SIGKILL cannot be caught: its temporary file
// stays, and is never taken for another run's output (each run makes a new
// one, see TReplacingFile).

// Call before any other thread starts (libsoxr starts its own): blocks the
// three signals in the calling thread, so in every thread started after it,
// and starts the one thread that waits for them. A signal ignored at the
// start (SIGHUP under nohup, SIGINT in a background job) stays ignored.
void WatchInterruptions();

// Held while the temporary file is made, renamed or removed and its path set
// below: an interruption waits for it, so that it finds the file either
// there and named, or gone. The mutex is never destroyed, so an interruption
// during the program's exit still finds it.
[[nodiscard]] std::unique_lock<std::mutex> HoldOffInterruptions();

// Under HoldOffInterruptions: the file an interruption removes; "" for none.
void SetFileToRemoveOnInterruption(const std::string& path);

// Under HoldOffInterruptions, before the output is completed: an
// interruption that has come but that the watching thread has not acted on
// yet ends the program here, as it would there; without one it returns.
void EndIfInterrupted();
