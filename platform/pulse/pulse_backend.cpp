// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_backend.h"

#include "platform/api/hwnd.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_format.h"
#include "platform/pulse/pulse_input.h"
#include "platform/pulse/pulse_output.h"
#include "platform/pulse/realtime.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

class PulseBackend final : public WaveBackend {
 public:
  ~PulseBackend() override {
    for (auto& [handle, device] : inputs_) leave(*device);
    for (auto& [handle, device] : outputs_) leave(*device);
  }

  MMRESULT openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) override {
    return open(inputs_, handle, deviceId, format, notify);
  }
  MMRESULT startInput(HWAVEIN handle) override {
    return on(inputs_, handle, [](PulseInput& d) { return d.start(); });
  }
  MMRESULT stopInput(HWAVEIN handle) override {
    return on(inputs_, handle, [](PulseInput& d) { return d.stop(); });
  }
  MMRESULT resetInput(HWAVEIN handle) override {
    return on(inputs_, handle, [](PulseInput& d) { return d.reset(); });
  }
  MMRESULT prepareInput(HWAVEIN handle, WAVEHDR&) override { return known(inputs_, handle); }
  MMRESULT addBuffer(HWAVEIN handle, WAVEHDR& header) override {
    return on(inputs_, handle, [&header](PulseInput& d) { return d.add(header); });
  }
  MMRESULT unprepareInput(HWAVEIN handle, WAVEHDR&) override { return known(inputs_, handle); }
  MMRESULT closeInput(HWAVEIN handle) override { return close(inputs_, handle, &PulseInput::reset, MM_WIM_CLOSE); }

  MMRESULT openOutput(HWAVEOUT handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) override {
    return open(outputs_, handle, deviceId, format, notify);
  }
  MMRESULT prepareOutput(HWAVEOUT handle, WAVEHDR&) override { return known(outputs_, handle); }
  MMRESULT write(HWAVEOUT handle, WAVEHDR& header) override {
    return on(outputs_, handle, [&header](PulseOutput& d) { return d.write(header); });
  }
  MMRESULT resetOutput(HWAVEOUT handle) override {
    return on(outputs_, handle, [](PulseOutput& d) { return d.reset(); });
  }
  MMRESULT unprepareOutput(HWAVEOUT handle, WAVEHDR&) override { return known(outputs_, handle); }
  MMRESULT closeOutput(HWAVEOUT handle) override { return close(outputs_, handle, &PulseOutput::reset, MM_WOM_CLOSE); }

 private:
  template <class Device>
  using Devices = std::map<std::int32_t, std::unique_ptr<Device>>;

  template <class Device>
  static Device* find(Devices<Device>& devices, std::int32_t handle) {
    const auto it = devices.find(handle);
    return it == devices.end() ? nullptr : it->second.get();
  }

  template <class Device>
  static MMRESULT known(Devices<Device>& devices, std::int32_t handle) {
    return find(devices, handle) != nullptr ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  }

  // Runs call on an open device with the loop's lock held.
  template <class Device, class Call>
  static MMRESULT on(Devices<Device>& devices, std::int32_t handle, Call call) {
    Device* device = find(devices, handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    PulseLock lock(*device->connection());
    return call(*device);
  }

  // The open returns at once: the device sets up its stream on the loop's
  // thread whenever the server is ready, and reports its open then. Only the
  // format is checked here; a device id is looked up in the server's
  // listing, which only the server can answer.
  template <class Device>
  MMRESULT open(Devices<Device>& devices, std::int32_t handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) {
    const std::optional<PulseSampleFormat> sampleFormat = ToPulseFormat(format);
    if (!sampleFormat) return WAVERR_BADFORMAT;
    // The thread that opens the devices handles their blocks too (asking
    // again at a later open changes nothing).
    AskRealTimeScheduling();
    if (!connection_) connection_ = PulseConnection::Create();
    if (!connection_) return MMSYSERR_NODRIVER;
    std::optional<std::uint32_t> index;  // nullopt: the server's default device
    if (deviceId != WAVE_MAPPER) index = deviceId;
    auto device = make<Device>(handle, notify, *sampleFormat, index);
    PulseLock lock(*connection_);
    device->join();
    devices[handle] = std::move(device);
    return MMSYSERR_NOERROR;
  }

  template <class Device>
  std::unique_ptr<Device> make(std::int32_t handle, HWND notify, PulseSampleFormat format,
                               std::optional<std::uint32_t> index) {
    if constexpr (std::is_same_v<Device, PulseOutput>) {
      // A player follows the clock of the recording whose blocks it plays.
      return std::make_unique<Device>(connection_, handle, notify, format, index, [this] { return recording(); });
    } else {
      return std::make_unique<Device>(connection_, handle, notify, format, index);
    }
  }

  // Where the recording stands: the first open input that records. Called
  // on the thread that opens and closes the devices, with the lock held.
  std::optional<RecordingPosition> recording() const {
    for (const auto& [handle, device] : inputs_)
      if (std::optional<RecordingPosition> position = device->position()) return position;
    return std::nullopt;
  }

  template <class Device>
  MMRESULT close(Devices<Device>& devices, std::int32_t handle, MMRESULT (Device::*handBackAll)(), UINT closedMessage) {
    const auto it = devices.find(handle);
    if (it == devices.end()) return MMSYSERR_INVALHANDLE;
    std::unique_ptr<Device> device = std::move(it->second);
    devices.erase(it);
    {
      PulseLock lock(*device->connection());
      (device.get()->*handBackAll)();
    }
    leave(*device);
    device->post(closedMessage);
    return MMSYSERR_NOERROR;
  }

  static void leave(PulseStream& device) {
    PulseLock lock(*device.connection());
    device.leave();
  }

  // Made at the first open; lives as long as the backend, across outages.
  std::shared_ptr<PulseConnection> connection_;
  Devices<PulseInput> inputs_;
  Devices<PulseOutput> outputs_;
};

}  // namespace

std::unique_ptr<WaveBackend> MakePulseBackend() { return std::make_unique<PulseBackend>(); }
