/*
 * Forwards device calls to a scripted backend, recording each with its result, and holds back the
 * notifications that follow. Opens give the scripted backend the relay window and remember the
 * caller's window under the device handle. When the relay gets a message, that handle leads back
 * to the window, and a letter addressed to it joins the mailbox. Every forwarded call ends in the
 * same recording step, which also tells the observer, so the owner and started state must be
 * updated before it.
 */
#include "wave/fuzz_devices.h"

#include "platform/hwnd.h"

#include <algorithm>

namespace fuzz {

Devices::Devices() : relay_(AllocateHWnd([this](TMessage& message) { receive(message); })) {}

Devices::~Devices() { DeallocateHWnd(relay_); }

bool Devices::hand(const Letter& letter) {
  return PostMessageA(letter.window, letter.msg, letter.device, letter.header);
}

HWND Devices::ownerOf(std::int32_t handle) const {
  auto found = owners_.find(handle);
  return found == owners_.end() ? 0 : found->second;
}

bool Devices::started(std::int32_t handle) const {
  auto found = started_.find(handle);
  // A handle that was never started has no entry and counts as not started.
  return found != started_.end() && found->second;
}

void Devices::receive(const TMessage& message) {
  const auto handle = static_cast<std::int32_t>(message.WParam);
  auto owner = owners_.find(handle);
  if (owner == owners_.end()) return;
  mailbox_.push_back(Letter{owner->second, message.Msg, message.WParam, message.LParam});
}

// The record is stored first, and the observer gets a reference into seen_. That reference holds
// only until another call is appended, so an observer that makes backend calls must copy what it
// needs beforehand.
MMRESULT Devices::note(const char* name, std::int32_t handle, WAVEHDR* header, MMRESULT result,
                       std::vector<WAVEHDR*> handedBack) {
  seen_.push_back(SeenCall{name, handle, header, result, std::move(handedBack)});
  if (observer) observer(seen_.back());
  return result;
}

// Compares the device's queue before and after the call: with A, B, C queued before and only C
// after, A and B were handed back, in queue order. A call that leaves the queue alone gives an
// empty list.
template <typename Call>
MMRESULT Devices::noteHandingBack(const char* name, std::int32_t handle, Call call) {
  const std::vector<WAVEHDR*> before = scripted_.queued(handle);
  const MMRESULT result = call();
  const std::vector<WAVEHDR*> after = scripted_.queued(handle);
  std::vector<WAVEHDR*> handedBack;
  for (WAVEHDR* header : before) {
    if (std::find(after.begin(), after.end(), header) == after.end()) handedBack.push_back(header);
  }
  return note(name, handle, nullptr, result, std::move(handedBack));
}

MMRESULT Devices::opened(const char* name, std::int32_t handle, HWND notify, MMRESULT result) {
  if (result == MMSYSERR_NOERROR) {
    // Set before the open notification is delivered, because receive drops messages from handles
    // without an owner. The entry stays after a close, so the close notification and later strays
    // still find their window; a new open of the handle replaces it.
    owners_[handle] = notify;
    scripted_.deliverOpen(handle);
  }
  return note(name, handle, nullptr, result);
}

MMRESULT Devices::openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) {
  return opened("openInput", handle, notify, scripted_.openInput(handle, deviceId, format, relay_));
}

MMRESULT Devices::startInput(HWAVEIN handle) {
  const MMRESULT result = scripted_.startInput(handle);
  if (result == MMSYSERR_NOERROR) started_[handle] = true;
  return note("startInput", handle, nullptr, result);
}

MMRESULT Devices::stopInput(HWAVEIN handle) {
  return noteHandingBack("stopInput", handle, [&] {
    const MMRESULT result = scripted_.stopInput(handle);
    // Cleared only on success, so a device whose stop failed still counts as started. Doing it
    // inside the call means the observer already sees the new state.
    if (result == MMSYSERR_NOERROR) started_[handle] = false;
    return result;
  });
}

MMRESULT Devices::resetInput(HWAVEIN handle) {
  return noteHandingBack("resetInput", handle, [&] {
    const MMRESULT result = scripted_.resetInput(handle);
    if (result == MMSYSERR_NOERROR) started_[handle] = false;
    return result;
  });
}

MMRESULT Devices::prepareInput(HWAVEIN handle, WAVEHDR& header) {
  return note("prepareInput", handle, &header, scripted_.prepareInput(handle, header));
}

MMRESULT Devices::addBuffer(HWAVEIN handle, WAVEHDR& header) {
  return note("addBuffer", handle, &header, scripted_.addBuffer(handle, header));
}

MMRESULT Devices::unprepareInput(HWAVEIN handle, WAVEHDR& header) {
  return note("unprepareInput", handle, &header, scripted_.unprepareInput(handle, header));
}

MMRESULT Devices::closeInput(HWAVEIN handle) {
  const MMRESULT result = scripted_.closeInput(handle);
  if (result == MMSYSERR_NOERROR) {
    started_[handle] = false;
    scripted_.deliverClose(handle);
  }
  return note("closeInput", handle, nullptr, result);
}

MMRESULT Devices::openOutput(HWAVEOUT handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) {
  return opened("openOutput", handle, notify, scripted_.openOutput(handle, deviceId, format, relay_));
}

MMRESULT Devices::prepareOutput(HWAVEOUT handle, WAVEHDR& header) {
  return note("prepareOutput", handle, &header, scripted_.prepareOutput(handle, header));
}

MMRESULT Devices::write(HWAVEOUT handle, WAVEHDR& header) {
  return note("write", handle, &header, scripted_.write(handle, header));
}

MMRESULT Devices::resetOutput(HWAVEOUT handle) {
  return noteHandingBack("resetOutput", handle, [&] { return scripted_.resetOutput(handle); });
}

MMRESULT Devices::unprepareOutput(HWAVEOUT handle, WAVEHDR& header) {
  return note("unprepareOutput", handle, &header, scripted_.unprepareOutput(handle, header));
}

MMRESULT Devices::closeOutput(HWAVEOUT handle) {
  const MMRESULT result = scripted_.closeOutput(handle);
  // Outputs have no started flag to clear, unlike inputs.
  if (result == MMSYSERR_NOERROR) scripted_.deliverClose(handle);
  return note("closeOutput", handle, nullptr, result);
}

}  // namespace fuzz
