// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_resting_api.h"

#include <pulse/timeval.h>
#include <sys/time.h>

// Each event made here is one of these, handed out as the library's opaque
// event type; the event beneath calls back with it as its user data.
struct PulseRestingApi::Io {
  PulseRestingApi* owner;
  pa_io_event* beneath;
  pa_io_event_flags_t wanted;
  pa_io_event_cb_t call;
  void* user;
  pa_io_event_destroy_cb_t destroy;
};

struct PulseRestingApi::Time {
  PulseRestingApi* owner;
  pa_time_event* beneath;
  pa_time_event_cb_t call;
  void* user;
  pa_time_event_destroy_cb_t destroy;
};

struct PulseRestingApi::Defer {
  PulseRestingApi* owner;
  pa_defer_event* beneath;
  pa_defer_event_cb_t call;
  void* user;
  pa_defer_event_destroy_cb_t destroy;
};

namespace {

// The library's event types are opaque: ours stand behind their pointers.
template <class Ours, class Theirs>
Ours* Own(Theirs* event) {
  return reinterpret_cast<Ours*>(event);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}
template <class Theirs, class Ours>
Theirs* Handed(Ours* event) {
  return reinterpret_cast<Theirs*>(event);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

PulseRestingApi* Owner(pa_mainloop_api* api) { return static_cast<PulseRestingApi*>(api->userdata); }

}  // namespace

PulseRestingApi::PulseRestingApi(pa_mainloop_api* beneath)
    : beneath_(beneath),
      api_{this,     IoNew,          IoEnable, IoFree,      IoSetDestroy, TimeNew,         TimeRestart,
           TimeFree, TimeSetDestroy, DeferNew, DeferEnable, DeferFree,    DeferSetDestroy, Quit} {}

pa_io_event_flags_t PulseRestingApi::watched(pa_io_event_flags_t wanted) const {
  return resting_ ? static_cast<pa_io_event_flags_t>(wanted & ~PA_IO_EVENT_INPUT) : wanted;
}

void PulseRestingApi::watchAll() {
  for (Io* io : ios_) beneath_->io_enable(io->beneath, watched(io->wanted));
}

void PulseRestingApi::restFor(std::chrono::microseconds length) {
  if (length.count() <= 0) {
    wake();
    return;
  }
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(length.count()));
  if (restTimer_ != nullptr) {
    beneath_->time_restart(restTimer_, &when);
  } else {
    restTimer_ = beneath_->time_new(beneath_, &when, OnRestOver, this);
    if (restTimer_ == nullptr) return;  // no timer to end it: no rest
    beneath_->time_set_destroy(restTimer_, OnRestTimerFreed);
  }
  if (resting_) return;
  resting_ = true;
  watchAll();
}

void PulseRestingApi::wake() {
  if (restTimer_ != nullptr) beneath_->time_free(restTimer_);  // its destroy callback forgets it
  restTimer_ = nullptr;
  if (!resting_) return;
  resting_ = false;
  watchAll();
}

void PulseRestingApi::OnRestOver(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<PulseRestingApi*>(self)->wake();
}

void PulseRestingApi::OnRestTimerFreed(pa_mainloop_api*, pa_time_event* event, void* self) {
  auto* owner = static_cast<PulseRestingApi*>(self);
  if (owner->restTimer_ == event) owner->restTimer_ = nullptr;
}

pa_io_event* PulseRestingApi::IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t call,
                                    void* user) {
  PulseRestingApi* owner = Owner(api);
  auto* io = new Io{owner, nullptr, events, call, user, nullptr};
  pa_mainloop_api* beneath = owner->beneath_;
  io->beneath = beneath->io_new(
      beneath, fd, owner->watched(events),
      [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events, void* ours) {
        auto* io = static_cast<Io*>(ours);
        io->call(&io->owner->api_, Handed<pa_io_event>(io), fd, events, io->user);
      },
      io);
  if (io->beneath == nullptr) {
    delete io;
    return nullptr;
  }
  beneath->io_set_destroy(io->beneath, [](pa_mainloop_api*, pa_io_event*, void* ours) {
    auto* io = static_cast<Io*>(ours);
    io->owner->ios_.erase(io);  // the loop beneath may free it without IoFree, as it ends
    if (io->destroy != nullptr) io->destroy(&io->owner->api_, Handed<pa_io_event>(io), io->user);
    delete io;
  });
  owner->ios_.insert(io);
  return Handed<pa_io_event>(io);
}

void PulseRestingApi::IoEnable(pa_io_event* event, pa_io_event_flags_t events) {
  Io* io = Own<Io>(event);
  io->wanted = events;
  io->owner->beneath_->io_enable(io->beneath, io->owner->watched(events));
}

void PulseRestingApi::IoFree(pa_io_event* event) {
  // The event beneath calls the destroy callback (and frees ours) when it goes.
  Io* io = Own<Io>(event);
  io->owner->ios_.erase(io);
  io->owner->beneath_->io_free(io->beneath);
}

void PulseRestingApi::IoSetDestroy(pa_io_event* event, pa_io_event_destroy_cb_t call) {
  Own<Io>(event)->destroy = call;
}

pa_time_event* PulseRestingApi::TimeNew(pa_mainloop_api* api, const struct timeval* when, pa_time_event_cb_t call,
                                        void* user) {
  PulseRestingApi* owner = Owner(api);
  auto* time = new Time{owner, nullptr, call, user, nullptr};
  pa_mainloop_api* beneath = owner->beneath_;
  time->beneath = beneath->time_new(
      beneath, when,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval* when, void* ours) {
        auto* time = static_cast<Time*>(ours);
        time->call(&time->owner->api_, Handed<pa_time_event>(time), when, time->user);
      },
      time);
  if (time->beneath == nullptr) {
    delete time;
    return nullptr;
  }
  beneath->time_set_destroy(time->beneath, [](pa_mainloop_api*, pa_time_event*, void* ours) {
    auto* time = static_cast<Time*>(ours);
    if (time->destroy != nullptr) time->destroy(&time->owner->api_, Handed<pa_time_event>(time), time->user);
    delete time;
  });
  return Handed<pa_time_event>(time);
}

void PulseRestingApi::TimeRestart(pa_time_event* event, const struct timeval* when) {
  Time* time = Own<Time>(event);
  time->owner->beneath_->time_restart(time->beneath, when);
}

void PulseRestingApi::TimeFree(pa_time_event* event) {
  Time* time = Own<Time>(event);
  time->owner->beneath_->time_free(time->beneath);
}

void PulseRestingApi::TimeSetDestroy(pa_time_event* event, pa_time_event_destroy_cb_t call) {
  Own<Time>(event)->destroy = call;
}

pa_defer_event* PulseRestingApi::DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t call, void* user) {
  PulseRestingApi* owner = Owner(api);
  auto* defer = new Defer{owner, nullptr, call, user, nullptr};
  pa_mainloop_api* beneath = owner->beneath_;
  defer->beneath = beneath->defer_new(
      beneath,
      [](pa_mainloop_api*, pa_defer_event*, void* ours) {
        auto* defer = static_cast<Defer*>(ours);
        defer->call(&defer->owner->api_, Handed<pa_defer_event>(defer), defer->user);
      },
      defer);
  if (defer->beneath == nullptr) {
    delete defer;
    return nullptr;
  }
  beneath->defer_set_destroy(defer->beneath, [](pa_mainloop_api*, pa_defer_event*, void* ours) {
    auto* defer = static_cast<Defer*>(ours);
    if (defer->destroy != nullptr) defer->destroy(&defer->owner->api_, Handed<pa_defer_event>(defer), defer->user);
    delete defer;
  });
  return Handed<pa_defer_event>(defer);
}

void PulseRestingApi::DeferEnable(pa_defer_event* event, int on) {
  Defer* defer = Own<Defer>(event);
  defer->owner->beneath_->defer_enable(defer->beneath, on);
}

void PulseRestingApi::DeferFree(pa_defer_event* event) {
  Defer* defer = Own<Defer>(event);
  defer->owner->beneath_->defer_free(defer->beneath);
}

void PulseRestingApi::DeferSetDestroy(pa_defer_event* event, pa_defer_event_destroy_cb_t call) {
  Own<Defer>(event)->destroy = call;
}

void PulseRestingApi::Quit(pa_mainloop_api* api, int value) {
  pa_mainloop_api* beneath = Owner(api)->beneath_;
  beneath->quit(beneath, value);
}
