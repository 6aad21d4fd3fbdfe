// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A device backend for tests. It records every call with its arguments, fails
// any call the test names, and hands buffers back only when the test says so:
// the test fills the next queued input buffer, reports the next written
// output block as played, or delivers the open and close notifications.
// Stop and reset hand buffers back at once, as every backend must. Use it on
// the test's own thread only.

#include "platform/api/wave_backend.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class ScriptedBackend : public WaveBackend {
 public:
  // One call as the backend saw it. Fields a call has no use for stay 0.
  struct Call {
    std::string name;  // the WaveBackend method: "openInput", "addBuffer", "write", ...
    std::int32_t handle = 0;
    UINT deviceId = 0;
    WAVEFORMATEX format{};
    HWND notify = 0;
    WAVEHDR* header = nullptr;
    MMRESULT result = MMSYSERR_NOERROR;  // what the call returned
    std::vector<WAVEHDR*> handedBack{};  // the buffers it handed back (stop, reset), in order
  };

  // Installs a new scripted backend for the life of the object and puts the
  // previous one back afterwards.
  class Installed {
   public:
    Installed();
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    ScriptedBackend& operator*() const { return *backend_; }
    ScriptedBackend* operator->() const { return backend_; }

   private:
    ScriptedBackend* backend_;
    std::unique_ptr<WaveBackend> previous_;
  };

  // --- what the test reads ---
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> callNames() const;
  void clearCalls() { calls_.clear(); }
  // Headers queued on a device, oldest first.
  std::vector<WAVEHDR*> queued(std::int32_t handle) const;
  // Whether the device is open (opened here and not closed yet).
  bool isOpen(std::int32_t handle) const { return devices_.count(handle) != 0; }
  // The window a device (open or closed) reports to, or 0.
  HWND notifyWindow(std::int32_t handle) const;
  // The most recently opened device, or 0.
  std::int32_t lastOpened() const { return lastOpened_; }
  // Whether an input device is started: a start went through, and no stop,
  // reset or close since.
  bool isStarted(std::int32_t handle) const;

  // --- what a test hooks in ---
  // Runs after every call, once its work is done, with the call as recorded.
  std::function<void(const Call&)> onCall;
  // Every notification goes to this window instead of the device's own
  // (notifyWindow still names the device's own); 0 sends them to their own.
  void redirectNotifications(HWND window) { redirect_ = window; }

  // --- what the test makes fail ---
  // After `after` more calls of the named method have gone through, the
  // next `times` calls return result instead of doing anything (they are
  // still recorded).
  void fail(const std::string& name, MMRESULT result = MMSYSERR_ERROR, int times = 1, int after = 0);
  // Device ids that open refuses with MMSYSERR_BADDEVICEID.
  void refuseDevice(UINT deviceId) { refusedDevices_.push_back(deviceId); }

  // --- what the test makes the device do; each returns false when there is
  // nothing to do (unknown device, empty queue) ---
  bool deliverOpen(std::int32_t handle);
  // Posts the close notification of a device that was closed.
  bool deliverClose(std::int32_t handle);
  // Copies bytes into the next queued input buffer (as many as fit), hands it
  // back and posts MM_WIM_DATA. Returns the header, or nullptr.
  WAVEHDR* fillNextInput(std::int32_t handle, std::span<const char> bytes);
  // Copies bytes into the input buffer being filled without handing it back;
  // a stop then hands it back with these bytes.
  bool fillPartly(std::int32_t handle, std::span<const char> bytes);
  // Hands back the next written output block and posts MM_WOM_DONE.
  WAVEHDR* playNextOutput(std::int32_t handle);
  // Posts a message as a device would, for stale or forged notifications.
  bool post(HWND notify, UINT msg, WPARAM wParam, LPARAM lParam);

  // --- WaveBackend ---
  MMRESULT openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) override;
  MMRESULT startInput(HWAVEIN handle) override;
  MMRESULT stopInput(HWAVEIN handle) override;
  MMRESULT resetInput(HWAVEIN handle) override;
  MMRESULT prepareInput(HWAVEIN handle, WAVEHDR& header) override;
  MMRESULT addBuffer(HWAVEIN handle, WAVEHDR& header) override;
  MMRESULT unprepareInput(HWAVEIN handle, WAVEHDR& header) override;
  MMRESULT closeInput(HWAVEIN handle) override;
  MMRESULT openOutput(HWAVEOUT handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) override;
  MMRESULT prepareOutput(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT write(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT resetOutput(HWAVEOUT handle) override;
  MMRESULT unprepareOutput(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT closeOutput(HWAVEOUT handle) override;

 private:
  struct Device {
    bool input = true;
    bool started = false;
    HWND notify = 0;
    std::deque<WAVEHDR*> queue;
  };
  struct ClosedDevice {
    bool input = true;
    HWND notify = 0;
  };
  struct Failure {
    MMRESULT result;
    int times;
    int after;
  };

  // Records the call, then, unless the test made it fail, does its work;
  // stores the result in the record and runs onCall.
  template <typename Work>
  MMRESULT run(Call call, Work work);
  // The result the test forces on a call of this name, or MMSYSERR_NOERROR.
  MMRESULT forcedResult(const std::string& name);
  MMRESULT open(Call call, bool input);
  MMRESULT close(const char* name, std::int32_t handle);
  // Posts a device's notification to its window, or to the redirect window.
  bool notify(HWND own, UINT msg, std::int32_t handle, LPARAM header = 0) const;
  // Hands back every queued buffer of a device, oldest first.
  void returnAll(std::int32_t handle, Device& device);
  void returnFront(std::int32_t handle, Device& device);

  std::vector<Call> calls_;
  std::map<std::string, Failure> failures_;
  std::vector<UINT> refusedDevices_;
  std::map<std::int32_t, Device> devices_;
  std::map<std::int32_t, ClosedDevice> closed_;
  std::int32_t lastOpened_ = 0;
  HWND redirect_ = 0;
  std::vector<WAVEHDR*>* handingBack_ = nullptr;  // the running call's record of buffers handed back
};
