// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/enh_wave_out.h"

#include "wave/wave_heap.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kHeaderSize = sizeof(WAVEHDR);

WAVEHDR* nextOf(const WAVEHDR* header) { return reinterpret_cast<WAVEHDR*>(header->dwUser); }
void setNext(WAVEHDR* header, WAVEHDR* next) { header->dwUser = reinterpret_cast<DWORD_PTR>(next); }

}  // namespace

TEnhWaveOut::TEnhWaveOut(TComponent* owner)
    : TComponent(owner), notifyWindow_(AllocateHWnd([this](TMessage& message) { WndProc(message); })) {}

TEnhWaveOut::~TEnhWaveOut() {
  Close();
  // Only a device whose reset failed still holds blocks here.
  if (queueHead_ != nullptr) CloseOrKeepQueue();
  DeallocateHWnd(notifyWindow_);
}

void TEnhWaveOut::CloseOrKeepQueue() {
  // A closed device touches no block of ours any more; one that is still
  // open may read them and write into their headers at any time.
  if (waveOutClose(deviceId_) == MMSYSERR_NOERROR) {
    opened_ = false;
    while (queueHead_ != nullptr) {
      WAVEHDR* head = queueHead_;
      queueHead_ = nextOf(head);
      Free(head);
    }
    return;
  }
  // Kept on purpose: a leak is better than a device touching freed memory.
  std::fprintf(stderr,
               "quarvel: the output device would neither reset nor close; its %d queued blocks are kept, "
               "not freed\n",
               static_cast<int>(queueLength_));
  queueHead_ = nullptr;
  queueLength_ = 0;
}

bool TEnhWaveOut::Open() {
  if (opened_) {
    Close();
    // A device that would not close is still ours: do not open a second one.
    if (opened_) return opened_;
  }
  const WAVEFORMATEX format = OpenFormat();
  refusalTold_ = false;  // a new device: its first refusal is told
  opened_ = waveOutOpen(&deviceId_, OpenDeviceId(), &format, notifyWindow_, 0, CALLBACK_WINDOW) == MMSYSERR_NOERROR;
  return opened_;
}

bool TEnhWaveOut::Play(const char* data, std::int32_t size) {
  // A block the device cannot take, or one beyond the bound, is not queued:
  // the queue never holds blocks that no device will ever hand back.
  if (!opened_ || queueLength_ >= kMaxQueued) return playing_;
  if (size < 0 || (data == nullptr && size > 0)) return playing_;
  WAVEHDR* header = ObtainHeader();
  if (header == nullptr) return playing_;
  char* copy = ObtainBlock(static_cast<std::size_t>(size));
  if (copy == nullptr) {
    GiveBackHeader(header);
    return playing_;
  }
  if (size > 0) std::memcpy(copy, data, static_cast<std::size_t>(size));
  header->lpData = copy;
  header->dwBufferLength = static_cast<DWORD>(size);
  header->dwFlags = 0;
  setNext(header, nullptr);
  Append(header);
  const MMRESULT prepared = waveOutPrepareHeader(deviceId_, header, kHeaderSize);
  const MMRESULT written = prepared == MMSYSERR_NOERROR ? waveOutWrite(deviceId_, header, kHeaderSize) : prepared;
  if (written == MMSYSERR_NOERROR) {
    refusalTold_ = false;
  } else {
    // The device will never hand this block back: it leaves the queue at
    // once, or a device that refuses every block would keep the queue full.
    TellRefused(prepared != MMSYSERR_NOERROR ? "prepare" : "write", written);
    ReleaseBuffer(header);
  }
  playing_ = queueHead_ != nullptr;
  return playing_;
}

void TEnhWaveOut::TellRefused(const char* call, MMRESULT result) {
  // Once per outage: the next block the device takes re-arms it.
  if (refusalTold_) return;
  refusalTold_ = true;
  std::fprintf(stderr,
               "quarvel: the output device refused a block (%s: error %u); blocks are dropped unplayed until it "
               "takes one again\n",
               call, static_cast<unsigned>(result));
}

void TEnhWaveOut::Append(WAVEHDR* header) {
  if (queueHead_ == nullptr) {
    queueHead_ = header;
  } else {
    WAVEHDR* tail = queueHead_;
    while (nextOf(tail) != nullptr) tail = nextOf(tail);
    setNext(tail, header);
  }
  ++queueLength_;
}

void TEnhWaveOut::Free(WAVEHDR* header) {
  GiveBackBlock(header->lpData);
  GiveBackHeader(header);
  --queueLength_;
}

bool TEnhWaveOut::ReleaseBuffer(WAVEHDR* header) {
  WAVEHDR* before = nullptr;
  WAVEHDR* found = queueHead_;
  // Compare addresses only: a header that is not in the queue is never read.
  while (header != nullptr && found != nullptr && found != header) {
    before = found;
    found = nextOf(found);
  }
  // A block that the device still holds (its reset failed) stays queued.
  if (header != nullptr && found != nullptr &&
      waveOutUnprepareHeader(deviceId_, found, kHeaderSize) != WAVERR_STILLPLAYING) {
    if (before == nullptr) {
      queueHead_ = nextOf(found);
    } else {
      setNext(before, nextOf(found));
    }
    Free(found);
  }
  playing_ = queueHead_ != nullptr;
  return playing_;
}

void TEnhWaveOut::Close() {
  if (playing_ || queueHead_ != nullptr) {
    waveOutReset(deviceId_);
    playing_ = false;
  }
  if (!opened_) return;
  while (queueHead_ != nullptr) {
    WAVEHDR* head = queueHead_;
    ReleaseBuffer(head);
    if (queueHead_ == head) return;  // still the device's: keep it, and the device, for a later Close
  }
  opened_ = waveOutClose(deviceId_) != MMSYSERR_NOERROR;
}

bool TEnhWaveOut::IsOpenDevice(WPARAM device) const { return opened_ && device == static_cast<WPARAM>(deviceId_); }

void TEnhWaveOut::WndProc(TMessage& message) {
  switch (message.Msg) {
    case MM_WOM_OPEN:
      if (OnOpen) OnOpen(this);
      break;
    case MM_WOM_DONE:
      // A report from a device closed since names a block that is gone; its
      // address may already belong to a new block of the device now open.
      if (IsOpenDevice(message.WParam)) ReleaseBuffer(reinterpret_cast<WAVEHDR*>(message.LParam));
      if (OnDone) OnDone(this);
      break;
    case MM_WOM_CLOSE:
      if (OnClose) OnClose(this);
      break;
    default:
      message.Result = DefWindowProcA(notifyWindow_, message.Msg, message.WParam, message.LParam);
  }
}
