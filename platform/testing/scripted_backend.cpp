// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/scripted_backend.h"

#include "platform/api/hwnd.h"

#include <algorithm>
#include <cstring>

// Stands in for the wave devices in tests: it records every call made to it and completes buffers
// only when the test, a stop or a reset asks for it. While an Installed object lives, this backend
// replaces the previous one, which its destructor puts back. Device calls pass through run(),
// which looks for a scripted failure, otherwise does the work on the device tables, and then
// stores the result. Buffers leave from the front of a device's queue through returnFront(), which
// also posts the message. Open and close messages are posted only by deliverOpen() and
// deliverClose().
ScriptedBackend::Installed::Installed() : backend_(new ScriptedBackend) {
  previous_ = SetWaveBackend(std::unique_ptr<WaveBackend>(backend_));
}

ScriptedBackend::Installed::~Installed() { SetWaveBackend(std::move(previous_)); }

std::vector<std::string> ScriptedBackend::callNames() const {
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const auto& call : calls_) names.push_back(call.name);
  return names;
}

// Front first, the order in which the buffers will come back; a handle that is not open gives an
// empty list.
std::vector<WAVEHDR*> ScriptedBackend::queued(std::int32_t handle) const {
  auto found = devices_.find(handle);
  if (found == devices_.end()) return {};
  return {found->second.queue.begin(), found->second.queue.end()};
}

// Open devices are searched first, so a handle closed and opened again gives its new window.
HWND ScriptedBackend::notifyWindow(std::int32_t handle) const {
  if (auto open = devices_.find(handle); open != devices_.end()) return open->second.notify;
  if (auto closed = closed_.find(handle); closed != closed_.end()) return closed->second.notify;
  return 0;
}

bool ScriptedBackend::isStarted(std::int32_t handle) const {
  auto found = devices_.find(handle);
  return found != devices_.end() && found->second.started;
}

// With times 2 and after 1, the first call goes through, the next two fail and later ones succeed
// again. A second script for the same name replaces the first.
void ScriptedBackend::fail(const std::string& name, MMRESULT result, int times, int after) {
  failures_[name] = Failure{result, times, after};
}

MMRESULT ScriptedBackend::forcedResult(const std::string& name) {
  auto failure = failures_.find(name);
  if (failure == failures_.end()) return MMSYSERR_NOERROR;
  if (failure->second.after > 0) {
    --failure->second.after;
    return MMSYSERR_NOERROR;
  }
  const MMRESULT result = failure->second.result;
  // Counted down after the result is taken, so even times 0 fails one call.
  if (--failure->second.times <= 0) failures_.erase(failure);
  return result;
}

template <typename Work>
MMRESULT ScriptedBackend::run(Call call, Work work) {
  // The name must be read before the call is moved into the list.
  const MMRESULT forced = forcedResult(call.name);
  calls_.push_back(std::move(call));
  const std::size_t index = calls_.size() - 1;
  MMRESULT result = forced;
  // A forced failure skips the work, so the devices stay as they were: a failed close leaves its
  // device open.
  if (forced == MMSYSERR_NOERROR) {
    std::vector<WAVEHDR*> handedBack;
    // Set only while the work runs: buffers returned by fillNextInput() or playNextOutput() from
    // outside a call are not listed under one.
    handingBack_ = &handedBack;
    result = work();
    handingBack_ = nullptr;
    calls_[index].handedBack = std::move(handedBack);
  }
  calls_[index].result = result;
  // Runs for failed calls too, once the result and the returned buffers are filled in.
  if (onCall) onCall(calls_[index]);
  return result;
}

bool ScriptedBackend::notify(HWND own, UINT msg, std::int32_t handle, LPARAM header) const {
  return PostMessageA(redirect_ != 0 ? redirect_ : own, msg, static_cast<WPARAM>(handle), header);
}

bool ScriptedBackend::post(HWND notify, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(notify, msg, wParam, lParam);
}

bool ScriptedBackend::deliverOpen(std::int32_t handle) {
  auto found = devices_.find(handle);
  if (found == devices_.end()) return false;
  return notify(found->second.notify, found->second.input ? MM_WIM_OPEN : MM_WOM_OPEN, handle);
}

// Works only after a successful close, which moves the window and direction to closed_. The entry
// stays, so the message can be posted more than once.
bool ScriptedBackend::deliverClose(std::int32_t handle) {
  auto found = closed_.find(handle);
  if (found == closed_.end()) return false;
  return notify(found->second.notify, found->second.input ? MM_WIM_CLOSE : MM_WOM_CLOSE, handle);
}

// The queue must not be empty. The header is taken off and completed before its message is posted.
void ScriptedBackend::returnFront(std::int32_t handle, Device& device) {
  WAVEHDR* header = device.queue.front();
  device.queue.pop_front();
  completeBuffer(*header);
  if (handingBack_ != nullptr) handingBack_->push_back(header);
  notify(device.notify, device.input ? MM_WIM_DATA : MM_WOM_DONE, handle, reinterpret_cast<LPARAM>(header));
}

void ScriptedBackend::returnAll(std::int32_t handle, Device& device) {
  while (!device.queue.empty()) returnFront(handle, device);
}

WAVEHDR* ScriptedBackend::fillNextInput(std::int32_t handle, std::span<const char> bytes) {
  auto found = devices_.find(handle);
  if (found == devices_.end() || !found->second.input || found->second.queue.empty()) return nullptr;
  WAVEHDR* header = found->second.queue.front();
  // Bytes beyond the buffer's length are dropped: 3000 bytes for a buffer of 2048 record 2048. An
  // empty span still returns the buffer, with 0 recorded.
  const std::size_t count = std::min<std::size_t>(bytes.size(), header->dwBufferLength);
  if (count > 0) std::memcpy(header->lpData, bytes.data(), count);
  header->dwBytesRecorded = static_cast<DWORD>(count);
  returnFront(handle, found->second);
  return header;
}

// The buffer stays at the front of the queue, and a later stopInput() returns it if the device is
// started and the count is above 0. A second call writes from the buffer's start again.
bool ScriptedBackend::fillPartly(std::int32_t handle, std::span<const char> bytes) {
  auto found = devices_.find(handle);
  if (found == devices_.end() || !found->second.input || found->second.queue.empty()) return false;
  WAVEHDR* header = found->second.queue.front();
  const std::size_t count = std::min<std::size_t>(bytes.size(), header->dwBufferLength);
  if (count > 0) std::memcpy(header->lpData, bytes.data(), count);
  header->dwBytesRecorded = static_cast<DWORD>(count);
  return true;
}

WAVEHDR* ScriptedBackend::playNextOutput(std::int32_t handle) {
  auto found = devices_.find(handle);
  if (found == devices_.end() || found->second.input || found->second.queue.empty()) return nullptr;
  WAVEHDR* header = found->second.queue.front();
  returnFront(handle, found->second);
  return header;
}

MMRESULT ScriptedBackend::open(Call call, bool input) {
  // Copied out first, because the call is moved into run() before the work reads them.
  const std::int32_t handle = call.handle;
  const UINT deviceId = call.deviceId;
  const HWND notify = call.notify;
  return run(std::move(call), [&] {
    if (std::find(refusedDevices_.begin(), refusedDevices_.end(), deviceId) != refusedDevices_.end()) {
      return MMSYSERR_BADDEVICEID;
    }
    // Opening a handle that is already open replaces its entry, queue included.
    devices_[handle] = Device{input, false, notify, {}};
    lastOpened_ = handle;
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::close(const char* name, std::int32_t handle) {
  return run({.name = name, .handle = handle}, [&] {
    auto found = devices_.find(handle);
    if (found == devices_.end()) return MMSYSERR_INVALHANDLE;
    // A device refuses to close while it still holds buffers.
    if (!found->second.queue.empty()) return WAVERR_STILLPLAYING;
    closed_[handle] = ClosedDevice{found->second.input, found->second.notify};
    devices_.erase(found);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) {
  return open({.name = "openInput", .handle = handle, .deviceId = deviceId, .format = format, .notify = notify}, true);
}

MMRESULT ScriptedBackend::startInput(HWAVEIN handle) {
  return run({.name = "startInput", .handle = handle}, [&] {
    // at() throws for a handle that is not open, where the queries above return an empty answer.
    devices_.at(handle).started = true;
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::stopInput(HWAVEIN handle) {
  return run({.name = "stopInput", .handle = handle}, [&] {
    Device& device = devices_.at(handle);
    // The buffer being filled comes back with what it holds; an empty one stays queued.
    if (device.started && !device.queue.empty() && device.queue.front()->dwBytesRecorded > 0) {
      returnFront(handle, device);
    }
    // Cleared only after the check above, which returns a buffer just for a started device.
    device.started = false;
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::resetInput(HWAVEIN handle) {
  return run({.name = "resetInput", .handle = handle}, [&] {
    Device& device = devices_.at(handle);
    device.started = false;
    // Unlike stopInput(), this returns every buffer, empty ones too, with one message each.
    returnAll(handle, device);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::prepareInput(HWAVEIN handle, WAVEHDR& header) {
  return run({.name = "prepareInput", .handle = handle, .header = &header}, [] { return MMSYSERR_NOERROR; });
}

MMRESULT ScriptedBackend::addBuffer(HWAVEIN handle, WAVEHDR& header) {
  return run({.name = "addBuffer", .handle = handle, .header = &header}, [&] {
    // Only the pointer is queued, so the header must stay alive until it is returned.
    devices_.at(handle).queue.push_back(&header);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::unprepareInput(HWAVEIN handle, WAVEHDR& header) {
  return run({.name = "unprepareInput", .handle = handle, .header = &header}, [] { return MMSYSERR_NOERROR; });
}

MMRESULT ScriptedBackend::closeInput(HWAVEIN handle) { return close("closeInput", handle); }

MMRESULT ScriptedBackend::openOutput(HWAVEOUT handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) {
  return open({.name = "openOutput", .handle = handle, .deviceId = deviceId, .format = format, .notify = notify},
              false);
}

MMRESULT ScriptedBackend::prepareOutput(HWAVEOUT handle, WAVEHDR& header) {
  return run({.name = "prepareOutput", .handle = handle, .header = &header}, [] { return MMSYSERR_NOERROR; });
}

MMRESULT ScriptedBackend::write(HWAVEOUT handle, WAVEHDR& header) {
  return run({.name = "write", .handle = handle, .header = &header}, [&] {
    devices_.at(handle).queue.push_back(&header);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::resetOutput(HWAVEOUT handle) {
  return run({.name = "resetOutput", .handle = handle}, [&] {
    // Three queued writes give three MM_WOM_DONE messages in the order written, and the emptied
    // queue lets closeOutput() succeed.
    returnAll(handle, devices_.at(handle));
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ScriptedBackend::unprepareOutput(HWAVEOUT handle, WAVEHDR& header) {
  return run({.name = "unprepareOutput", .handle = handle, .header = &header}, [] { return MMSYSERR_NOERROR; });
}

MMRESULT ScriptedBackend::closeOutput(HWAVEOUT handle) { return close("closeOutput", handle); }
