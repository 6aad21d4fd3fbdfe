// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TEnhWaveIn: records from a waveform-audio input device. Start opens and
// starts the device; when the device reports that it is open, the recorder
// queues MaxBuffers buffers of BufferSize bytes, and each buffer the device
// returns with data goes to OnData and straight back to the device. Stop
// takes the buffers back, releases them and closes the device. Every device
// event arrives as a message to the recorder's hidden window, so all of this
// runs on the thread that made the recorder.

#include "platform/api/component.h"
#include "platform/api/hwnd.h"
#include "platform/api/mmsystem.h"
#include "wave/wave_device_settings.h"
#include "wave/wave_types.h"

#include <cstdint>
#include <memory>

class TEnhWaveIn : public TComponent, public WaveDeviceSettings {
 public:
  static constexpr int kHeaderSlots = 9;              // most buffers ever queued
  static constexpr std::int32_t kMinBufferSize = 16;  // bytes

  explicit TEnhWaveIn(TComponent* owner);
  ~TEnhWaveIn() override;

  // Opens the device with the current format and device choice and starts
  // it; returns Started. A recorder that is open is stopped first.
  bool Start();
  // Stops and resets the device, releases the buffers and closes the device.
  void Stop();

  // channels, samples, SampleBits and device (WaveDeviceSettings) take
  // effect at the next Start; MaxBuffers and BufferSize at the next open report.
  std::uint8_t MaxBuffers() const { return maxBuffers_; }
  void SetMaxBuffers(std::int32_t value);                  // 1..kHeaderSlots; anything else is refused
  std::int32_t BufferSize() const { return bufferSize_; }  // bytes per buffer
  void SetBufferSize(std::int32_t value);                  // at least kMinBufferSize; less is refused

  // The handle of the last device opened (0 before the first); kept after Stop.
  std::int32_t DeviceID() const { return deviceId_; }
  bool Opened() const { return opened_; }
  bool Started() const { return started_; }
  // Header slots in use, from slot 1: 0..MaxBuffers.
  std::int32_t BufferCount() const { return bufferCount_; }

  TNotifyEvent OnOpen;   // the device is open and the buffers are queued
  TEWDataEvent OnData;   // a buffer came back with data
  TNotifyEvent OnClose;  // the device reports that it is closed

 private:
  void WndProc(TMessage& message);
  void HandleOpen(WPARAM device);
  void HandleData(WPARAM device, LPARAM header);
  // Whether a report comes from the device now open and no Stop has run
  // since the Start that opened it.
  bool IsOpenDevice(WPARAM device) const;
  // The slot index (0-based) of a header address among slots 1..BufferCount, or -1.
  int SlotOf(LPARAM header) const;
  void QueueBuffers();
  // Unprepares the headers in use and gives their buffers back.
  void ReleaseBuffers();
  // Gives the buffers in use back without asking the device.
  void GiveBackBuffers();
  // For a device whose reset failed: closes it, then gives the buffers back;
  // when the close fails too, keeps them and the header slots for good.
  void CloseOrKeepBuffers();

  HWND notifyWindow_ = 0;
  std::uint8_t maxBuffers_ = 2;
  std::int32_t bufferSize_ = 2048;
  bool opened_ = false;
  bool started_ = false;
  bool reporting_ = false;  // from a Start that opened the device to the next Stop
  std::int32_t deviceId_ = 0;
  std::int32_t bufferCount_ = 0;
  // On the heap, so that a device that may still write into them can keep
  // them after the recorder is gone (see CloseOrKeepBuffers).
  std::unique_ptr<WAVEHDR[]> headers_ = std::make_unique<WAVEHDR[]>(kHeaderSlots);
};
