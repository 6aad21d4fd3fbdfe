// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices of the state-machine fuzzing: a scripted backend, installed for
// the life of this object, does the devices' work (queues, failures on
// request, the call record); through its hooks, every notification it posts
// goes to a relay window of this object, into a mailbox, and the test hands
// letters on to the components when it likes: in order, late, twice, out of
// order, or never. As every backend must, the devices post the open
// notification after a successful open and the close notification after a
// successful close. Use it on the test's own thread only.

#include "platform/api/hwnd.h"
#include "platform/testing/scripted_backend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace fuzz {

// One device notification on its way to a component's window.
struct Letter {
  HWND window = 0;  // the component's window
  UINT msg = 0;
  WPARAM device = 0;
  LPARAM header = 0;
};

// One backend call as the scripted backend recorded it, with its result and
// the buffers it handed back.
using SeenCall = ScriptedBackend::Call;

class Devices {
 public:
  Devices();
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  ScriptedBackend& scripted() { return *backend_; }
  const ScriptedBackend& scripted() const { return *backend_; }

  // Notifications posted by the devices and not yet handed on, oldest first.
  // They arrive here when the event loop runs.
  std::deque<Letter>& mailbox() { return mailbox_; }
  // Posts the letter to its component's window; false when that is gone.
  static bool hand(const Letter& letter);

  // Called after every backend call with what it returned.
  std::function<void(const SeenCall&)> observer;
  // Every call so far, in order.
  const std::vector<SeenCall>& seen() const { return backend_->calls(); }

  // The component window a device reports to (its owner), or 0.
  HWND ownerOf(std::int32_t handle) const { return backend_->notifyWindow(handle); }
  // Whether an input device is started: a start went through and no stop,
  // reset or close has since.
  bool started(std::int32_t handle) const { return backend_->isStarted(handle); }

 private:
  void afterCall(const SeenCall& call);
  void receive(const TMessage& message);

  HWND relay_ = 0;
  ScriptedBackend::Installed backend_;
  std::deque<Letter> mailbox_;
};

}  // namespace fuzz
