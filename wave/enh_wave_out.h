// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TEnhWaveOut: plays blocks on a waveform-audio output device. Open opens the
// device; Play copies a block, appends the copy to the queue of written
// blocks and writes it to the device; when the device reports a block as
// played, the player releases it and fires OnDone. A block the device
// refuses (its prepare or write fails) is released at once, unplayed and
// without OnDone, and the refusal is told on stderr once until the device
// takes a block again. Close resets the device,
// releases every queued block and closes the device. Every device event
// arrives as a message to the player's hidden window, so all of this runs on
// the thread that made the player.

#include "platform/api/component.h"
#include "platform/api/hwnd.h"
#include "platform/api/mmsystem.h"
#include "wave/wave_device_settings.h"
#include "wave/wave_types.h"

#include <cstdint>

class TEnhWaveOut : public TComponent, public WaveDeviceSettings {
 public:
  // Most blocks queued at once: 16 blocks of 2048 bytes are 0.74 s at 44100 Hz.
  static constexpr std::int32_t kMaxQueued = 16;

  explicit TEnhWaveOut(TComponent* owner);
  ~TEnhWaveOut() override;

  // Opens the device with the current format and device choice; returns
  // Opened. A player that is open is closed first.
  bool Open();
  // Copies size bytes from data and writes the copy to the device; the caller
  // may reuse its bytes at once. Refused (nothing queued) while the device is
  // not open or kMaxQueued blocks are queued, and dropped when the device
  // refuses it. Returns Playing.
  bool Play(const char* data, std::int32_t size);
  // Takes a block out of the queue and releases it; a header that is not in
  // the queue is never touched. Returns Playing.
  bool ReleaseBuffer(WAVEHDR* header);
  // Resets the device, releases every queued block and closes the device.
  void Close();

  // channels, samples, SampleBits and device: WaveDeviceSettings, read at the next Open.

  // The handle of the last device opened (0 before the first); kept after Close.
  std::int32_t DeviceID() const { return deviceId_; }
  bool Opened() const { return opened_; }
  // Whether blocks were queued when Play or ReleaseBuffer last ended.
  bool Playing() const { return playing_; }
  // Blocks in the queue: 0..kMaxQueued.
  std::int32_t QueueLength() const { return queueLength_; }

  TNotifyEvent OnOpen;   // the device reports that it is open
  TNotifyEvent OnDone;   // after each played-block report has been handled
  TNotifyEvent OnClose;  // the device reports that it is closed

 private:
  void WndProc(TMessage& message);
  bool IsOpenDevice(WPARAM device) const;
  void Append(WAVEHDR* header);
  void Free(WAVEHDR* header);
  // For a device whose reset failed: closes it, then frees the queue; when
  // the close fails too, keeps the queued blocks for good.
  void CloseOrKeepQueue();
  // Says on stderr that the device refused a block, unless this outage was
  // told already.
  void TellRefused(const char* call, MMRESULT result);

  HWND notifyWindow_ = 0;
  bool opened_ = false;
  bool playing_ = false;
  std::int32_t deviceId_ = 0;
  // Singly linked through dwUser, in the order of the Play calls.
  WAVEHDR* queueHead_ = nullptr;
  std::int32_t queueLength_ = 0;
  bool refusalTold_ = false;  // the device's current run of refused blocks was told
};
