#pragma once
// One connection to the sound server: a libpulse threaded main loop and the
// context on it. Every stream of the backend runs on this loop's thread; the
// loop's lock guards all device state shared with that thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;

enum class PulseDirection { input, output };

class PulseConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to the server, giving up at the deadline. nullptr when no server
  // answered in time or it refused us.
  static std::unique_ptr<PulseConnection> Connect(Clock::time_point deadline);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // True while the context is ready; false once the server has gone. Call
  // with the lock held.
  bool ready() const;

  // Waits, with the lock held, until done() is true or the deadline passes.
  // Callbacks on the loop's thread wake the waiter by signalling the loop.
  // True when done() became true.
  bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline);

  // The name of the server's source (input) or sink (output) at position
  // index of its listing; nullopt when the list is shorter or the server did
  // not answer before the deadline. Call with the lock held.
  std::optional<std::string> deviceName(PulseDirection direction, std::uint32_t index, Clock::time_point deadline);

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop's lock for a scope (the loop's lock is recursive).
class PulseLock {
 public:
  explicit PulseLock(const PulseConnection& connection);
  ~PulseLock();
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The program's name as the server shows it for the client and its streams.
inline constexpr const char* kPulseClientName = "Quarvel Audio DSP";
