// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device backend behind the waveform-audio functions of mmsystem.h.
//
// What the functions guarantee before they call a backend:
//  - the handle is one that this backend opened and that is not closed yet,
//    and of the right direction (input or output);
//  - a header pointer is not null, and the size passed was sizeof(WAVEHDR);
//  - addBuffer/write get only prepared headers that are not queued
//    (WHDR_PREPARED set, WHDR_INQUEUE clear); they have already set
//    WHDR_INQUEUE and cleared WHDR_DONE, and for input set dwBytesRecorded to 0;
//  - unprepare is never asked for a header that is still queued;
//  - a handle passed to openInput/openOutput is new and never used again.
//
// What each backend must still do itself:
//  - refuse a device id or format that it knows at once it cannot serve (open
//    returns non-zero, and then no notification is posted for that handle);
//  - post MM_WIM_OPEN/MM_WOM_OPEN once for a successful open, when the device
//    is ready (which may be later, once its server answers), and
//    MM_WIM_CLOSE/MM_WOM_CLOSE after a successful close, to the notify window,
//    with the handle as WPARAM (hwnd.h PostMessageA);
//  - hand every queued buffer back exactly once, in queue order, by calling
//    completeBuffer() and posting MM_WIM_DATA / MM_WOM_DONE with the handle as
//    WPARAM and the header as LPARAM: input when a buffer is full, on stop
//    (the one being filled, with what it holds) and on reset (all of them);
//    output when a buffer has been played, and on reset;
//  - once reset or close returns, never touch a header of that device again,
//    so the caller may free it at once;
//  - never make the calling (user-interface) thread wait for the device: a
//    call does what it can at once and leaves the rest to the backend's own
//    thread.

#include "platform/api/mmsystem.h"

#include <memory>

class WaveBackend {
 public:
  virtual ~WaveBackend() = default;

  virtual MMRESULT openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) = 0;
  virtual MMRESULT startInput(HWAVEIN handle) = 0;
  virtual MMRESULT stopInput(HWAVEIN handle) = 0;
  virtual MMRESULT resetInput(HWAVEIN handle) = 0;
  virtual MMRESULT prepareInput(HWAVEIN handle, WAVEHDR& header) = 0;
  virtual MMRESULT addBuffer(HWAVEIN handle, WAVEHDR& header) = 0;
  virtual MMRESULT unprepareInput(HWAVEIN handle, WAVEHDR& header) = 0;
  virtual MMRESULT closeInput(HWAVEIN handle) = 0;

  virtual MMRESULT openOutput(HWAVEOUT handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) = 0;
  virtual MMRESULT prepareOutput(HWAVEOUT handle, WAVEHDR& header) = 0;
  virtual MMRESULT write(HWAVEOUT handle, WAVEHDR& header) = 0;
  virtual MMRESULT resetOutput(HWAVEOUT handle) = 0;
  virtual MMRESULT unprepareOutput(HWAVEOUT handle, WAVEHDR& header) = 0;
  virtual MMRESULT closeOutput(HWAVEOUT handle) = 0;

 protected:
  // Marks a header handed back by the device: clears WHDR_INQUEUE, sets
  // WHDR_DONE. Call it before posting the header's notification.
  static void completeBuffer(WAVEHDR& header) { header.dwFlags = (header.dwFlags & ~WHDR_INQUEUE) | WHDR_DONE; }
};

// The backend that the waveform-audio functions use. The program installs the
// sound-server backend at start-up; a test installs its scripted one. Install
// only while no device is open. Returns the previous one. While none is
// installed, every open fails with MMSYSERR_NODRIVER.
std::unique_ptr<WaveBackend> SetWaveBackend(std::unique_ptr<WaveBackend> backend);
