#pragma once
// A device backend for state-machine fuzzing: the scripted backend does the
// devices' work (queues, failures on request, the call record), and every
// notification it posts goes to a relay window of this backend instead of
// the component's, into a mailbox. The test then hands letters on to the
// components when it likes: in order, late, twice, out of order, or never.
// As every backend must, it posts the open notification after a successful
// open and the close notification after a successful close. Use it on the
// test's own thread only.

#include "platform/hwnd.h"
#include "platform/scripted_backend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

// One device notification on its way to a component's window.
struct Letter {
  HWND window = 0;  // the component's window
  UINT msg = 0;
  WPARAM device = 0;
  LPARAM header = 0;
};

// One backend call and the result this backend gave.
struct SeenCall {
  std::string name;
  std::int32_t handle = 0;
  WAVEHDR* header = nullptr;
  MMRESULT result = MMSYSERR_NOERROR;
  // The buffers the call made the device hand back (stop and reset).
  std::vector<WAVEHDR*> handedBack;
};

class Devices : public WaveBackend {
 public:
  Devices();
  ~Devices() override;
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  ScriptedBackend& scripted() { return scripted_; }

  // Notifications posted by the devices and not yet handed on, oldest first.
  // They arrive here when the event loop runs.
  std::deque<Letter>& mailbox() { return mailbox_; }
  // Posts the letter to its component's window; false when that is gone.
  static bool hand(const Letter& letter);

  // Called after every backend call with what it returned.
  std::function<void(const SeenCall&)> observer;
  // Every call so far, in order.
  const std::vector<SeenCall>& seen() const { return seen_; }

  // The component window a device reports to (its owner), or 0.
  HWND ownerOf(std::int32_t handle) const;
  // Whether an input device is started: a start went through and no stop or
  // reset has since.
  bool started(std::int32_t handle) const;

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
  MMRESULT note(const char* name, std::int32_t handle, WAVEHDR* header, MMRESULT result,
                std::vector<WAVEHDR*> handedBack = {});
  // After an open with this result: the device reports to the relay on
  // behalf of `notify`, and reports that it is open.
  MMRESULT opened(const char* name, std::int32_t handle, HWND notify, MMRESULT result);
  // Runs a stop or reset and notes which queued buffers it handed back.
  template <typename Call>
  MMRESULT noteHandingBack(const char* name, std::int32_t handle, Call call);
  void receive(const TMessage& message);

  ScriptedBackend scripted_;
  HWND relay_ = 0;
  std::map<std::int32_t, HWND> owners_;  // device handle -> the component's window
  std::map<std::int32_t, bool> started_;
  std::deque<Letter> mailbox_;
  std::vector<SeenCall> seen_;
};

}  // namespace fuzz
