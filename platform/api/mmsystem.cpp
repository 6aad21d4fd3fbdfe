// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/api/mmsystem.h"

#include "platform/api/wave_backend.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace {

// Checks the arguments, handles and header flags of the waveform-audio calls and forwards what
// passes to the installed backend. Each waveIn or waveOut function only picks a direction and a
// lambda naming the backend method, and gives both to a shared template. The template makes its
// checks before the lambda runs and updates the table or the flags after it. A handle is in the
// mutex-guarded table from a successful open until a successful close or a change of backend. The
// lock covers only table accesses, not the backend calls.
enum class Direction { input, output };

// The devices that are open now, by handle, and the last handle handed out.
struct DeviceTable {
  std::mutex lock;
  std::unique_ptr<WaveBackend> backend;
  std::unordered_map<std::int32_t, Direction> open;
  // Counts up from 0, so the first handle is 1 and 0 stays free to mean no device. Both directions
  // draw from it, and changing the backend does not reset it, so a stale handle cannot match a
  // newer device.
  std::int32_t lastHandle = 0;
};

DeviceTable& devices() {
  // Built on first use, which the language makes thread-safe, so no start-up order matters.
  static DeviceTable instance;
  return instance;
}

// The backend serving an open handle of the given direction, or nullptr.
WaveBackend* backendFor(std::int32_t handle, Direction direction) {
  auto& t = devices();
  std::lock_guard guard(t.lock);
  auto found = t.open.find(handle);
  // A handle of the other direction is treated like an unknown one: an output handle given to
  // waveInStart ends as MMSYSERR_INVALHANDLE.
  if (found == t.open.end() || found->second != direction) return nullptr;
  // The caller uses this pointer after the lock is released, so it relies on the backend not being
  // replaced during the call.
  return t.backend.get();
}

// The checks every header operation makes, in this order: the handle, then
// the header and its size. Gives the backend that serves the handle.
MMRESULT checkHeaderCall(std::int32_t handle, Direction direction, const WAVEHDR* header, UINT size,
                         WaveBackend*& backend) {
  backend = backendFor(handle, direction);
  if (backend == nullptr) return MMSYSERR_INVALHANDLE;
  // The size must match exactly, and it is tested before any field of the header is read.
  if (header == nullptr || size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

// Reserves a number, lets the backend open the device under it, and records it only on success.
// The number must exist first because the backend names it in its notifications.
template <typename OpenCall>
MMRESULT openDevice(std::int32_t* handleOut, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD flags,
                    Direction direction, OpenCall call) {
  if (handleOut == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  if (flags != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  // DWORD_PTR can be wider than HWND. Without the upper bound, the cast below would turn
  // 0x100000001 into window 1.
  if (callback == 0 || callback > std::numeric_limits<HWND>::max()) return MMSYSERR_INVALPARAM;
  auto& t = devices();
  WaveBackend* backend = nullptr;
  std::int32_t handle = 0;
  {
    std::lock_guard guard(t.lock);
    backend = t.backend.get();
    if (backend == nullptr) return MMSYSERR_NODRIVER;
    // Tested before the increment, which would overflow a signed integer; 2147483647 is the last
    // handle given out.
    if (t.lastHandle == std::numeric_limits<std::int32_t>::max()) return MMSYSERR_NOMEM;
    handle = ++t.lastHandle;  // never handed out again, even when the open fails
  }
  // Runs unlocked, since the mutex is not recursive and a backend that called back into these
  // functions would deadlock. Until the insertion below, calls on the new handle get
  // MMSYSERR_INVALHANDLE.
  const MMRESULT result = call(*backend, handle, static_cast<HWND>(callback));
  if (result != MMSYSERR_NOERROR) return result;
  {
    std::lock_guard guard(t.lock);
    t.open.emplace(handle, direction);
  }
  *handleOut = handle;
  return MMSYSERR_NOERROR;
}

template <typename Call>
MMRESULT onDevice(std::int32_t handle, Direction direction, Call call) {
  WaveBackend* backend = backendFor(handle, direction);
  if (backend == nullptr) return MMSYSERR_INVALHANDLE;
  return call(*backend);
}

template <typename CloseCall>
MMRESULT closeDevice(std::int32_t handle, Direction direction, CloseCall call) {
  WaveBackend* backend = backendFor(handle, direction);
  if (backend == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = call(*backend);
  // The entry goes only once the backend has agreed, so after a failed close the handle still
  // works and the close can be tried again.
  if (result == MMSYSERR_NOERROR) {
    auto& t = devices();
    std::lock_guard guard(t.lock);
    t.open.erase(handle);
  }
  return result;
}

// Preparing a header that is prepared already is passed on too (and succeeds
// when the backend agrees); a queued header cannot be prepared.
template <typename PrepareCall>
MMRESULT prepareHeader(std::int32_t handle, Direction direction, WAVEHDR* header, UINT size, PrepareCall call) {
  WaveBackend* backend = nullptr;
  if (const MMRESULT bad = checkHeaderCall(handle, direction, header, size, backend); bad != MMSYSERR_NOERROR) {
    return bad;
  }
  // Only preparing looks at the buffer pointer; queueing and unpreparing rely on WHDR_PREPARED
  // instead.
  if (header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  const MMRESULT result = call(*backend, *header);
  if (result == MMSYSERR_NOERROR) header->dwFlags |= WHDR_PREPARED;
  return result;
}

// Unpreparing a header that is not prepared succeeds without the backend.
template <typename UnprepareCall>
MMRESULT unprepareHeader(std::int32_t handle, Direction direction, WAVEHDR* header, UINT size, UnprepareCall call) {
  WaveBackend* backend = nullptr;
  if (const MMRESULT bad = checkHeaderCall(handle, direction, header, size, backend); bad != MMSYSERR_NOERROR) {
    return bad;
  }
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  if ((header->dwFlags & WHDR_PREPARED) == 0) return MMSYSERR_NOERROR;
  const MMRESULT result = call(*backend, *header);
  // Clears one bit only: flags 0x03 (prepared, done) become 0x01, so WHDR_DONE outlives the
  // unprepare.
  if (result == MMSYSERR_NOERROR) header->dwFlags &= ~WHDR_PREPARED;
  return result;
}

// Hands a prepared, unqueued header to the device. The flags are set before
// the backend sees the header, and put back when it refuses it.
template <typename QueueCall>
MMRESULT queueHeader(std::int32_t handle, Direction direction, WAVEHDR* header, UINT size, QueueCall call) {
  WaveBackend* backend = nullptr;
  if (const MMRESULT bad = checkHeaderCall(handle, direction, header, size, backend); bad != MMSYSERR_NOERROR) {
    return bad;
  }
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  const DWORD flagsBefore = header->dwFlags;
  // A reused header goes from 0x03 to 0x12. Setting this after the call could overwrite WHDR_DONE
  // if the backend's own thread had already handed the buffer back.
  header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  if (direction == Direction::input) header->dwBytesRecorded = 0;
  const MMRESULT result = call(*backend, *header);
  if (result != MMSYSERR_NOERROR) header->dwFlags = flagsBefore;
  return result;
}

}  // namespace

std::unique_ptr<WaveBackend> SetWaveBackend(std::unique_ptr<WaveBackend> backend) {
  auto& t = devices();
  std::lock_guard guard(t.lock);
  // Handles of the previous backend mean nothing to the new one.
  t.open.clear();
  // The old backend leaves through the return value, so if the caller drops it, its destructor
  // runs after the lock is released.
  std::swap(t.backend, backend);
  return backend;
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                    DWORD fdwOpen) {
  // The lambda dereferences pwfx, which openDevice has by then found not to be null.
  return openDevice(phwi, pwfx, dwCallback, fdwOpen, Direction::input,
                    [&](WaveBackend& b, HWAVEIN h, HWND notify) { return b.openInput(h, uDeviceID, *pwfx, notify); });
}

MMRESULT waveInStart(HWAVEIN hwi) {
  return onDevice(hwi, Direction::input, [&](WaveBackend& b) { return b.startInput(hwi); });
}

MMRESULT waveInStop(HWAVEIN hwi) {
  return onDevice(hwi, Direction::input, [&](WaveBackend& b) { return b.stopInput(hwi); });
}

// Changes no flags here; the backend clears WHDR_INQUEUE as it hands the buffers back. Queued
// headers refuse to be unprepared until then, so a caller resets first and unprepares afterwards.
MMRESULT waveInReset(HWAVEIN hwi) {
  return onDevice(hwi, Direction::input, [&](WaveBackend& b) { return b.resetInput(hwi); });
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  return prepareHeader(hwi, Direction::input, pwh, cbwh,
                       [&](WaveBackend& b, WAVEHDR& h) { return b.prepareInput(hwi, h); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  return queueHeader(hwi, Direction::input, pwh, cbwh, [&](WaveBackend& b, WAVEHDR& h) { return b.addBuffer(hwi, h); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  return unprepareHeader(hwi, Direction::input, pwh, cbwh,
                         [&](WaveBackend& b, WAVEHDR& h) { return b.unprepareInput(hwi, h); });
}

MMRESULT waveInClose(HWAVEIN hwi) {
  return closeDevice(hwi, Direction::input, [&](WaveBackend& b) { return b.closeInput(hwi); });
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                     DWORD fdwOpen) {
  return openDevice(phwo, pwfx, dwCallback, fdwOpen, Direction::output,
                    [&](WaveBackend& b, HWAVEOUT h, HWND notify) { return b.openOutput(h, uDeviceID, *pwfx, notify); });
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return prepareHeader(hwo, Direction::output, pwh, cbwh,
                       [&](WaveBackend& b, WAVEHDR& h) { return b.prepareOutput(hwo, h); });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return queueHeader(hwo, Direction::output, pwh, cbwh, [&](WaveBackend& b, WAVEHDR& h) { return b.write(hwo, h); });
}

// As for input, waveOutUnprepareHeader answers WAVERR_STILLPLAYING for a queued header until it
// has been played or this call has made the backend return it.
MMRESULT waveOutReset(HWAVEOUT hwo) {
  return onDevice(hwo, Direction::output, [&](WaveBackend& b) { return b.resetOutput(hwo); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return unprepareHeader(hwo, Direction::output, pwh, cbwh,
                         [&](WaveBackend& b, WAVEHDR& h) { return b.unprepareOutput(hwo, h); });
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  return closeDevice(hwo, Direction::output, [&](WaveBackend& b) { return b.closeOutput(hwo); });
}
