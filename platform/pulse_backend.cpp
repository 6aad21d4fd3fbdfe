#include "platform/pulse_backend.h"

#include "platform/hwnd.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_format.h"
#include "platform/pulse_input.h"
#include "platform/pulse_output.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// How long an open may take before it fails: the user-interface thread waits
// this long at most when no server answers.
constexpr std::chrono::milliseconds kOpenTimeout{2000};

class PulseBackend final : public WaveBackend {
 public:
  ~PulseBackend() override {
    for (auto& [handle, device] : inputs_) leave(*device);
    for (auto& [handle, device] : outputs_) leave(*device);
  }

  MMRESULT openInput(HWAVEIN handle, UINT deviceId, const WAVEFORMATEX& format, HWND notify) override {
    return open(inputs_, PulseDirection::input, handle, deviceId, format, notify, MM_WIM_OPEN);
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
    return open(outputs_, PulseDirection::output, handle, deviceId, format, notify, MM_WOM_OPEN);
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

  // The connection new devices use: the current one while the server is
  // still there, otherwise a fresh one. nullptr when no server answered.
  // After a server failed to answer in time, opens within the next timeout
  // fail at once: the Start button opens two devices, and the window should
  // not wait twice for the same silent server.
  std::shared_ptr<PulseConnection> connection(PulseConnection::Clock::time_point deadline) {
    if (connection_) {
      PulseLock lock(*connection_);
      if (connection_->ready()) return connection_;
    }
    connection_.reset();  // devices still on the old one keep it until they close
    const auto now = PulseConnection::Clock::now();
    if (lastTimeout_ && now - *lastTimeout_ < kOpenTimeout) return nullptr;
    connection_ = PulseConnection::Connect(deadline);
    if (!connection_ && PulseConnection::Clock::now() >= deadline) lastTimeout_ = PulseConnection::Clock::now();
    return connection_;
  }

  template <class Device>
  MMRESULT open(Devices<Device>& devices, PulseDirection direction, std::int32_t handle, UINT deviceId,
                const WAVEFORMATEX& format, HWND notify, UINT openedMessage) {
    const std::optional<PulseSampleFormat> sampleFormat = ToPulseFormat(format);
    if (!sampleFormat) return WAVERR_BADFORMAT;
    const auto deadline = PulseConnection::Clock::now() + kOpenTimeout;
    std::shared_ptr<PulseConnection> server = connection(deadline);
    if (!server) return MMSYSERR_NODRIVER;

    auto device = std::make_unique<Device>(server, handle, notify, *sampleFormat);
    PulseLock lock(*server);
    std::optional<std::string> name;  // nullopt: the server's default device
    if (deviceId != WAVE_MAPPER) {
      name = server->deviceName(direction, deviceId, deadline);
      if (!name) return server->ready() ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
    }
    const MMRESULT result = device->connect(name, deadline);
    if (result != MMSYSERR_NOERROR) {
      device->disconnect();
      if (server == connection_ && PulseConnection::Clock::now() >= deadline) connection_.reset();
      return result;
    }
    devices[handle] = std::move(device);
    PostMessageA(notify, openedMessage, static_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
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

  // Disconnects a device's stream. The connection is kept alive here so that
  // the loop is not stopped while its lock is held.
  static void leave(PulseStream& device) {
    const std::shared_ptr<PulseConnection> keep = device.connection();
    PulseLock lock(*keep);
    device.disconnect();
  }

  std::shared_ptr<PulseConnection> connection_;
  std::optional<PulseConnection::Clock::time_point> lastTimeout_;
  Devices<PulseInput> inputs_;
  Devices<PulseOutput> outputs_;
};

}  // namespace

std::unique_ptr<WaveBackend> MakePulseBackend() { return std::make_unique<PulseBackend>(); }
