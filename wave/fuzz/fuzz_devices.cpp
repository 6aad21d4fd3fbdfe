// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/fuzz/fuzz_devices.h"

#include "platform/api/hwnd.h"

namespace fuzz {

// relay_ is declared before backend_, so the window exists by the time the backend is pointed at
// it.
Devices::Devices() : relay_(AllocateHWnd([this](TMessage& message) { receive(message); })) {
  backend_->redirectNotifications(relay_);
  backend_->onCall = [this](const SeenCall& call) { afterCall(call); };
}

Devices::~Devices() {
  backend_->onCall = nullptr;
  DeallocateHWnd(relay_);
}

bool Devices::hand(const Letter& letter) {
  return PostMessageA(letter.window, letter.msg, letter.device, letter.header);
}

void Devices::afterCall(const SeenCall& call) {
  if (call.result == MMSYSERR_NOERROR) {
    // A failed open or close sends no notification. A successful one has its notification
    // delivered before the observer is told.
    if (call.name == "openInput" || call.name == "openOutput") backend_->deliverOpen(call.handle);
    if (call.name == "closeInput" || call.name == "closeOutput") backend_->deliverClose(call.handle);
  }
  if (observer) observer(call);
}

void Devices::receive(const TMessage& message) {
  const HWND owner = ownerOf(static_cast<std::int32_t>(message.WParam));
  // The owner is looked up when the message arrives, and a message from a device without one
  // leaves no letter.
  if (owner == 0) return;
  mailbox_.push_back(Letter{owner, message.Msg, message.WParam, message.LParam});
}

}  // namespace fuzz
