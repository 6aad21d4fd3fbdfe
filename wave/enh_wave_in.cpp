// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/enh_wave_in.h"

#include "wave/wave_heap.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {
constexpr UINT kHeaderSize = sizeof(WAVEHDR);
}

TEnhWaveIn::TEnhWaveIn(TComponent* owner)
    : TComponent(owner), notifyWindow_(AllocateHWnd([this](TMessage& message) { WndProc(message); })) {}

TEnhWaveIn::~TEnhWaveIn() {
  Stop();
  // Only a device whose reset failed still holds buffers here.
  if (bufferCount_ > 0) CloseOrKeepBuffers();
  DeallocateHWnd(notifyWindow_);
}

void TEnhWaveIn::CloseOrKeepBuffers() {
  // A closed device touches no buffer of ours any more; one that is still
  // open may write into any of them at any time.
  if (waveInClose(deviceId_) == MMSYSERR_NOERROR) {
    opened_ = false;
    GiveBackBuffers();
    return;
  }
  // Kept on purpose: a leak is better than a device writing into freed memory.
  std::fprintf(stderr,
               "quarvel: the input device would neither reset nor close; its %d buffers of %d bytes are kept, "
               "not freed\n",
               static_cast<int>(bufferCount_), static_cast<int>(headers_[0].dwBufferLength));
  static_cast<void>(headers_.release());
}

void TEnhWaveIn::SetMaxBuffers(std::int32_t value) {
  if (value < 1 || value > kHeaderSlots) return;
  maxBuffers_ = static_cast<std::uint8_t>(value);
}

void TEnhWaveIn::SetBufferSize(std::int32_t value) {
  if (value < kMinBufferSize) return;
  bufferSize_ = value;
}

bool TEnhWaveIn::Start() {
  if (opened_ || started_) {
    Stop();
    // A device that would not close is still ours: do not open a second one.
    if (opened_) return started_;
  }
  const WAVEFORMATEX format = OpenFormat();
  opened_ = waveInOpen(&deviceId_, OpenDeviceId(), &format, notifyWindow_, 0, CALLBACK_WINDOW) == MMSYSERR_NOERROR;
  reporting_ = opened_;
  // Made even when the open failed, with whatever handle DeviceID holds; the
  // buffers are queued later, when the device reports that it is open.
  started_ = waveInStart(deviceId_) == MMSYSERR_NOERROR;
  return started_;
}

void TEnhWaveIn::Stop() {
  // Nothing reaches OnOpen or OnData after Stop, even from a device that
  // stays open because its reset or close failed.
  reporting_ = false;
  const bool wasStarted = started_;
  if (started_) started_ = waveInStop(deviceId_) != MMSYSERR_NOERROR;
  if (!wasStarted && !opened_) return;
  // Reset whenever the device is open, started or not, so that it holds no
  // buffer when they are released below.
  const bool reset = waveInReset(deviceId_) == MMSYSERR_NOERROR;
  if (!opened_) return;
  // A device whose reset failed may still hold buffers: keep them, and the
  // device, until a later Stop whose reset works.
  if (!reset) return;
  ReleaseBuffers();
  opened_ = waveInClose(deviceId_) != MMSYSERR_NOERROR;
}

void TEnhWaveIn::ReleaseBuffers() {
  for (int slot = bufferCount_; slot > 0; --slot) waveInUnprepareHeader(deviceId_, &headers_[slot - 1], kHeaderSize);
  GiveBackBuffers();
}

void TEnhWaveIn::GiveBackBuffers() {
  for (; bufferCount_ > 0; --bufferCount_) {
    WAVEHDR& header = headers_[bufferCount_ - 1];
    GiveBackBlock(header.lpData);
    header.lpData = nullptr;
  }
}

void TEnhWaveIn::WndProc(TMessage& message) {
  switch (message.Msg) {
    case MM_WIM_OPEN:
      HandleOpen(message.WParam);
      break;
    case MM_WIM_DATA:
      HandleData(message.WParam, message.LParam);
      break;
    case MM_WIM_CLOSE:
      if (OnClose) OnClose(this);
      break;
    default:
      message.Result = DefWindowProcA(notifyWindow_, message.Msg, message.WParam, message.LParam);
  }
}

bool TEnhWaveIn::IsOpenDevice(WPARAM device) const {
  return opened_ && reporting_ && device == static_cast<WPARAM>(deviceId_);
}

int TEnhWaveIn::SlotOf(LPARAM header) const {
  for (int slot = 0; slot < bufferCount_; ++slot) {
    if (reinterpret_cast<LPARAM>(&headers_[slot]) == header) return slot;
  }
  return -1;
}

void TEnhWaveIn::HandleOpen(WPARAM device) {
  // The report of a device closed since, or a second report of this one,
  // must not queue buffers over the ones in circulation.
  if (!IsOpenDevice(device) || bufferCount_ != 0) return;
  QueueBuffers();
  if (OnOpen) OnOpen(this);
}

void TEnhWaveIn::QueueBuffers() {
  bufferCount_ = 0;
  bool failed = false;
  const int wanted = std::min<int>(maxBuffers_, kHeaderSlots);
  while (bufferCount_ < wanted && !failed) {
    WAVEHDR& header = headers_[bufferCount_];
    char* block = ObtainBlock(static_cast<std::size_t>(bufferSize_));
    if (block == nullptr) return;  // the heap ran out: ends like a failed prepare
    header.lpData = block;
    header.dwBufferLength = static_cast<DWORD>(bufferSize_);
    header.dwFlags = 0;
    header.lpNext = nullptr;
    header.reserved = 0;
    if (waveInPrepareHeader(deviceId_, &header, kHeaderSize) != MMSYSERR_NOERROR) {
      GiveBackBlock(block);
      header.lpData = nullptr;
      return;
    }
    ++bufferCount_;  // counted from here on, even if the device refuses it
    failed = waveInAddBuffer(deviceId_, &header, kHeaderSize) != MMSYSERR_NOERROR;
  }
}

void TEnhWaveIn::HandleData(WPARAM device, LPARAM address) {
  // A report from a device closed since, or about a header that is not one of
  // the slots in use, is stale: the buffer it names is gone.
  const int slot = SlotOf(address);
  if (slot < 0 || !IsOpenDevice(device)) return;
  WAVEHDR& header = headers_[slot];
  // A repeated report names a buffer that was handled already: the device
  // may be filling it again (still queued), or it left circulation. Only a
  // buffer the device has handed back (done) since it was queued counts.
  if ((header.dwFlags & WHDR_INQUEUE) != 0 || (header.dwFlags & WHDR_DONE) == 0) return;
  header.dwFlags &= ~WHDR_DONE;
  const auto recorded = static_cast<std::int32_t>(header.dwBytesRecorded);
  if (recorded > 0 && OnData) {
    const auto size = std::min<std::int64_t>(recorded, header.dwBufferLength);
    try {
      OnData(this, header.lpData, static_cast<std::int32_t>(size));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "quarvel: the recorder's data handler failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "quarvel: the recorder's data handler failed\n");
    }
  }
  // The handler may have stopped or restarted the recorder.
  if (SlotOf(address) != slot || !IsOpenDevice(device)) return;
  if (waveInPrepareHeader(deviceId_, &header, kHeaderSize) == MMSYSERR_NOERROR) {
    waveInAddBuffer(deviceId_, &header, kHeaderSize);
  }
}
