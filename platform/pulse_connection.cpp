/*
 * Brings up a libpulse context on a loop thread of its own and turns its callbacks into calls that
 * block until a deadline. The caller holds the loop's lock and sleeps in waitUntil, which gives
 * the lock up while it sleeps; callbacks on the loop's thread change a flag or the context's state
 * and signal, and the caller then tests its condition again. Connecting and listing devices both
 * take this path.
 */
#include "platform/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void SignalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// A connection that fails (refused at once, or lost while streams run) is
// the one sound failure the user cannot see in the window, so it is told on
// stderr. The callback is removed before our own disconnects, so only real
// failures get here.
void OnContextState(pa_context* context, void* loop) {
  if (pa_context_get_state(context) == PA_CONTEXT_FAILED) {
    std::fprintf(stderr, "%s: the sound server connection failed: %s\n", kPulseClientName,
                 pa_strerror(pa_context_errno(context)));
  }
  SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// A context that is neither ready nor bad is still in its handshake, so the wait in Connect goes
// on.
bool ContextSettled(pa_context* context) {
  const pa_context_state_t state = pa_context_get_state(context);
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// What a listing callback fills in on the loop's thread.
struct DeviceListing {
  pa_threaded_mainloop* loop;
  std::vector<std::string> names;
  bool complete = false;
};

// eol is positive after the last entry and negative on an error; both end the wait. Names keep the
// order of the listing, so a name's place in the vector is its device index.
void AddListed(DeviceListing& listing, const char* name, int eol) {
  if (eol != 0) {
    listing.complete = true;
    SignalLoop(listing.loop);
    return;
  }
  listing.names.emplace_back(name);
}

// info may be null on the closing call; AddListed returns there before it would store the empty
// name.
void OnSourceListed(pa_context*, const pa_source_info* info, int eol, void* listing) {
  AddListed(*static_cast<DeviceListing*>(listing), info != nullptr ? info->name : "", eol);
}

void OnSinkListed(pa_context*, const pa_sink_info* info, int eol, void* listing) {
  AddListed(*static_cast<DeviceListing*>(listing), info != nullptr ? info->name : "", eol);
}

struct DeadlineTimer {
  pa_threaded_mainloop* loop;
  bool expired = false;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* timer) {
  auto* t = static_cast<DeadlineTimer*>(timer);
  t->expired = true;
  SignalLoop(t->loop);
}

}  // namespace

std::unique_ptr<PulseConnection> PulseConnection::Connect(Clock::time_point deadline) {
  // Each early return below destroys a partly built connection, so the destructor has to cope with
  // a null loop or context.
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->loop_ = pa_threaded_mainloop_new();
  if (connection->loop_ == nullptr) return nullptr;
  connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), kPulseClientName);
  if (connection->context_ == nullptr) return nullptr;
  pa_context_set_state_callback(connection->context_, OnContextState, connection->loop_);
  // No autospawn: starting a server can take longer than an open may wait.
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  if (pa_threaded_mainloop_start(connection->loop_) < 0) return nullptr;

  // Declared after connection, so on a failed return the lock is released before the destructor
  // stops the loop.
  PulseLock lock(*connection);
  pa_context* context = connection->context_;
  if (!connection->waitUntil([context] { return ContextSettled(context); }, deadline)) {
    std::fprintf(stderr, "%s: the sound server did not answer in time\n", kPulseClientName);
  }
  // Covers a timeout and a refusal alike: a refused context counts as settled but is not ready.
  if (!connection->ready()) return nullptr;
  return connection;
}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    {
      // The inner scope releases the lock before the loop is stopped: stopping joins the loop's
      // thread, which needs the lock to finish.
      PulseLock lock(*this);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  if (loop_ != nullptr) {
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

bool PulseConnection::ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

bool PulseConnection::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  if (done()) return true;
  // The deadline is on Clock but the timer runs on libpulse's clock, so only the time left is
  // carried over: 300 ms left becomes pa_rtclock_now() + 300000.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  DeadlineTimer timer{loop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  pa_time_event* event =
      pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(left.count()), OnDeadline, &timer);
  bool finished = done();
  // Any signal on the loop ends the wait, also one meant for something else, hence the new test
  // each time round. If done() holds when the timer has expired too, the result is still true.
  while (!finished && !timer.expired && event != nullptr) {
    pa_threaded_mainloop_wait(loop_);
    finished = done();
  }
  // The event points at timer in this frame, so it must be freed before returning.
  if (event != nullptr) api->time_free(event);
  return finished;
}

std::optional<std::string> PulseConnection::deviceName(PulseDirection direction, std::uint32_t index,
                                                       Clock::time_point deadline) {
  DeviceListing listing{loop_, {}};
  pa_operation* op = direction == PulseDirection::input
                         ? pa_context_get_source_info_list(context_, OnSourceListed, &listing)
                         : pa_context_get_sink_info_list(context_, OnSinkListed, &listing);
  if (op == nullptr) return std::nullopt;
  // The operation also stops running when the context is lost, without a closing callback; the
  // wait then ends with listing.complete still false.
  const bool complete =
      waitUntil([&] { return listing.complete || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
  // A listing that did not finish must not call back into this frame later.
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
  // With two names listed, index 1 gives the second and index 2 gives nullopt.
  if (!complete || !listing.complete || index >= listing.names.size()) return std::nullopt;
  return listing.names[index];
}

// Not for use in callbacks: they run on the loop's thread, which already holds the lock, and
// libpulse refuses the call there.
PulseLock::PulseLock(const PulseConnection& connection) : loop_(connection.loop()) { pa_threaded_mainloop_lock(loop_); }

PulseLock::~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
