// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_connection.h"

#include "platform/pulse/pulse_resting_api.h"
#include "platform/pulse/realtime.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How long after a failed attempt the next one starts. A server that comes
// back is found within this time of taking connections again.
constexpr std::chrono::milliseconds kRetryDelay = 250ms;
// How long an attempt may take before it is given up: a server that takes
// the connection and never answers.
constexpr std::chrono::milliseconds kAnswerTimeout = 3000ms;

// A one-shot timer: the event is freed before the call runs.
struct Timer {
  void (*call)(void*);
  void* user;
};

void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* timer) {
  const Timer t = *static_cast<Timer*>(timer);
  api->time_free(event);
  t.call(t.user);
}

void OnTimerFreed(pa_mainloop_api*, pa_time_event*, void* timer) { delete static_cast<Timer*>(timer); }

}  // namespace

PulseConnection::PulseConnection() = default;

std::shared_ptr<PulseConnection> PulseConnection::Create() {
  std::shared_ptr<PulseConnection> connection(new PulseConnection());
  connection->loop_ = pa_threaded_mainloop_new();
  if (connection->loop_ == nullptr) return nullptr;
  connection->resting_ = std::make_unique<PulseRestingApi>(pa_threaded_mainloop_get_api(connection->loop_));
  if (pa_threaded_mainloop_start(connection->loop_) < 0) return nullptr;
  // The loop's thread moves every recorded and played byte.
  pa_threaded_mainloop_once_unlocked(
      connection->loop_, [](pa_threaded_mainloop*, void*) { AskRealTimeScheduling(); }, nullptr);
  return connection;
}

PulseConnection::~PulseConnection() {
  if (loop_ == nullptr) return;
  {
    PulseLock lock(*this);
    clients_.clear();
    cancel(retry_);
    cancel(noAnswer_);
    dropContext();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::ready() const {
  return context_ != nullptr && serverKnown_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseConnection::join(Client& client) {
  clients_.insert(&client);
  if (context_ == nullptr && retry_ == nullptr) {
    connect();
  } else if (ready()) {
    client.onServerReady();
  }
}

void PulseConnection::leave(Client& client) {
  clients_.erase(&client);
  forget(client);
  if (!clients_.empty() || ready()) return;
  // Nobody needs the server any more: stop trying to reach it. A ready
  // context stays, for the next open.
  cancel(retry_);
  cancel(noAnswer_);
  dropContext();
}

void PulseConnection::restFor(const Client& client, std::chrono::microseconds length) {
  restUntil_[&client] = std::chrono::steady_clock::now() + length;
  settleRest();
}

void PulseConnection::listen(const Client& client) {
  restUntil_[&client] = std::chrono::steady_clock::now();
  settleRest();
}

void PulseConnection::forget(const Client& client) {
  if (restUntil_.erase(&client) > 0) settleRest();
}

void PulseConnection::settleRest() {
  if (!resting_) return;
  const auto now = std::chrono::steady_clock::now();
  const auto earliest = std::min_element(restUntil_.begin(), restUntil_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
  if (earliest == restUntil_.end() || earliest->second <= now) {
    resting_->wake();
    return;
  }
  resting_->restFor(std::chrono::duration_cast<std::chrono::microseconds>(earliest->second - now));
}

pa_time_event* PulseConnection::after(std::chrono::milliseconds delay, void (*call)(void*), void* user) const {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(std::chrono::microseconds(delay).count()));
  auto* timer = new Timer{call, user};
  pa_time_event* event = api->time_new(api, &when, OnTimer, timer);
  if (event == nullptr) {
    delete timer;
    return nullptr;
  }
  api->time_set_destroy(event, OnTimerFreed);
  return event;
}

void PulseConnection::cancel(pa_time_event*& event) const {
  if (event == nullptr) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  api->time_free(event);
  event = nullptr;
}

void PulseConnection::connect() {
  context_ = pa_context_new(resting_->api(), kPulseClientName);
  if (context_ == nullptr) {
    retryLater();
    return;
  }
  pa_context_set_state_callback(context_, onContextState, this);
  // No autospawn: the server is the desktop's business, not ours.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_ != nullptr) {
    dropContext();
    retryLater();
  }
  // The state callback may have dropped the context already (refused at once).
  if (context_ != nullptr) noAnswer_ = after(kAnswerTimeout, onNoAnswer, this);
}

void PulseConnection::dropContext() {
  serverKnown_ = false;
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseConnection::retryLater() {
  if (clients_.empty() || retry_ != nullptr) return;
  retry_ = after(kRetryDelay, onRetry, this);
}

void PulseConnection::onRetry(void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->retry_ = nullptr;
  if (connection->context_ == nullptr && !connection->clients_.empty()) connection->connect();
}

// An outage is told on stderr once when it begins and once when it ends:
// the window shows nothing of it.
void PulseConnection::onNoAnswer(void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->noAnswer_ = nullptr;
  if (!connection->complained_) {
    std::fprintf(stderr, "%s: the sound server did not answer within %lld ms; trying again\n", kPulseClientName,
                 static_cast<long long>(kAnswerTimeout.count()));
    connection->complained_ = true;
  }
  connection->dropContext();
  connection->retryLater();
}

void PulseConnection::onContextState(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    // The streams wait for what the server is (see keepsOneClock): one
    // more answer, within the same time limit as the connection's.
    pa_operation* op = pa_context_get_server_info(context, onServerInfo, connection);
    if (op == nullptr) {
      connection->becomeReady(false);
      return;
    }
    pa_operation_unref(op);
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state)) return;
  connection->cancel(connection->noAnswer_);
  if (!connection->complained_) {
    // With no device open nothing is tried until the next open.
    std::fprintf(stderr, "%s: %s: %s%s\n", kPulseClientName,
                 connection->wasReady_ ? "the sound server went away" : "no sound server answers",
                 pa_strerror(pa_context_errno(context)), connection->clients_.empty() ? "" : "; trying again");
    connection->complained_ = true;
  }
  connection->dropContext();
  connection->retryLater();
}

void PulseConnection::onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  if (context != connection->context_) return;  // an answer on a context given up meanwhile
  // A PipeWire graph runs on its driver's clock; its pulse server says so
  // in its name.
  const bool pipeWire = info != nullptr && info->server_name != nullptr &&
                        std::string_view(info->server_name).find("PipeWire") != std::string_view::npos;
  connection->becomeReady(pipeWire);
}

void PulseConnection::becomeReady(bool keepsOneClock) {
  cancel(noAnswer_);
  if (complained_) std::fprintf(stderr, "%s: the sound server answers again\n", kPulseClientName);
  complained_ = false;
  wasReady_ = true;
  keepsOneClock_ = keepsOneClock;
  serverKnown_ = true;
  // A client may leave while it is told (it cannot here, but the set must
  // not change under the loop either way).
  const std::vector<Client*> clients(clients_.begin(), clients_.end());
  for (Client* client : clients) client->onServerReady();
}

PulseLock::PulseLock(const PulseConnection& connection) : loop_(connection.loop()) { pa_threaded_mainloop_lock(loop_); }

PulseLock::~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
