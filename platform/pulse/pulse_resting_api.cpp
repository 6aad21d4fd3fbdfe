// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_resting_api.h"

#include <pulse/timeval.h>
#include <sys/time.h>

#include <type_traits>

// Each event made here is one of these, handed out as the library's opaque
// event type; the event beneath calls back with it as its user data.
template <class Theirs, class Call, class Destroy>
struct PulseRestingApi::Event {
  // Lets the static callbacks, which get only the event, reach the loop beneath, the set of live
  // inputs and the API the caller is to see.
  PulseRestingApi* owner;
  // Null until the loop beneath has made its event; if it stays null, Adopt deletes this object.
  Theirs* beneath;
  Call call;
  void* user;
  // Null until the caller sets one through SetDestroy; Destroyed checks for that.
  Destroy destroy;
};

struct PulseRestingApi::Io : Event<pa_io_event, pa_io_event_cb_t, pa_io_event_destroy_cb_t> {
  // What the caller last asked for, kept whole even while input is masked beneath, so that
  // watchAll can give the input back after a rest.
  pa_io_event_flags_t wanted;
};
struct PulseRestingApi::Time : Event<pa_time_event, pa_time_event_cb_t, pa_time_event_destroy_cb_t> {};
struct PulseRestingApi::Defer : Event<pa_defer_event, pa_defer_event_cb_t, pa_defer_event_destroy_cb_t> {};

namespace {

// The library's event types are opaque: ours stand behind their pointers.
template <class Ours, class Theirs>
Ours* Own(Theirs* event) {
  // Holds only for pointers that Handed gave out; an event made straight on the loop beneath would
  // be misread here.
  return reinterpret_cast<Ours*>(event);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}
template <class Theirs, class Ours>
Theirs* Handed(Ours* event) {
  return reinterpret_cast<Theirs*>(event);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

PulseRestingApi* Owner(pa_mainloop_api* api) { return static_cast<PulseRestingApi*>(api->userdata); }

}  // namespace

// The initialisers must stand in the order of pa_mainloop_api's fields. The first is its userdata,
// which Owner reads back, so api_ is bound to this object's address.
PulseRestingApi::PulseRestingApi(pa_mainloop_api* beneath)
    : beneath_(beneath),
      api_{this,
           IoNew,
           IoEnable,
           Free<Io, pa_io_event, &pa_mainloop_api::io_free>,
           SetDestroy<Io, pa_io_event, pa_io_event_destroy_cb_t>,
           TimeNew,
           TimeRestart,
           Free<Time, pa_time_event, &pa_mainloop_api::time_free>,
           SetDestroy<Time, pa_time_event, pa_time_event_destroy_cb_t>,
           DeferNew,
           DeferEnable,
           Free<Defer, pa_defer_event, &pa_mainloop_api::defer_free>,
           SetDestroy<Defer, pa_defer_event, pa_defer_event_destroy_cb_t>,
           Quit} {}

pa_io_event_flags_t PulseRestingApi::watched(pa_io_event_flags_t wanted) const {
  // Clears just the input bit: input and output wanted (1 | 2 = 3) becomes output alone (2) during
  // a rest.
  return resting_ ? static_cast<pa_io_event_flags_t>(wanted & ~PA_IO_EVENT_INPUT) : wanted;
}

void PulseRestingApi::watchAll() {
  // watched() goes by resting_, so callers set the flag before they come here.
  for (Io* io : ios_) beneath_->io_enable(io->beneath, watched(io->wanted));
}

void PulseRestingApi::restFor(std::chrono::microseconds length) {
  if (length.count() <= 0) {
    // Caught before the cast below, where a negative length would turn into a huge unsigned one.
    wake();
    return;
  }
  // The API's timers take wall clock time, not the steady clock.
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(length.count()));
  if (restTimer_ != nullptr) {
    beneath_->time_restart(restTimer_, &when);
  } else {
    restTimer_ = beneath_->time_new(beneath_, &when, OnRestOver, this);
    // With input masked and no timer, the rest would last until somebody called wake().
    if (restTimer_ == nullptr) return;  // no timer to end it: no rest
    beneath_->time_set_destroy(restTimer_, OnRestTimerFreed);
  }
  // During a rest the inputs are masked already; moving the timer was all there was to do.
  if (resting_) return;
  resting_ = true;
  watchAll();
}

void PulseRestingApi::wake() {
  if (restTimer_ != nullptr) beneath_->time_free(restTimer_);  // its destroy callback forgets it
  restTimer_ = nullptr;
  // The timer is dropped above in either case; the watches need setting again only if a rest was
  // on.
  if (!resting_) return;
  resting_ = false;
  watchAll();
}

void PulseRestingApi::OnRestOver(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<PulseRestingApi*>(self)->wake();
}

void PulseRestingApi::OnRestTimerFreed(pa_mainloop_api*, pa_time_event* event, void* self) {
  auto* owner = static_cast<PulseRestingApi*>(self);
  // The loop may run this callback later than time_free, when restFor has already made another
  // timer; the comparison keeps that one from being forgotten. When the loop frees the timer as it
  // ends, this clears the pointer.
  if (owner->restTimer_ == event) owner->restTimer_ = nullptr;
}

template <class Ours, class Theirs, void (*pa_mainloop_api::*FreeBeneath)(Theirs*)>
void PulseRestingApi::Free(Theirs* event) {
  // The event beneath calls the destroy callback (and frees ours) when it goes.
  Ours* ours = Own<Ours>(event);
  // Taken out now rather than in Destroyed, which may come later: a rest beginning or ending in
  // between would call io_enable on a freed event.
  if constexpr (std::is_same_v<Ours, Io>) ours->owner->ios_.erase(ours);
  (ours->owner->beneath_->*FreeBeneath)(ours->beneath);
}

template <class Ours, class Theirs, class Destroy>
void PulseRestingApi::SetDestroy(Theirs* event, Destroy call) {
  // Kept here and not passed down, since the one destroy callback beneath is taken by Destroyed.
  Own<Ours>(event)->destroy = call;
}

template <class Ours, class Theirs, PulseRestingApi::SetDestroyBeneath<Theirs> SetBeneath>
Theirs* PulseRestingApi::Adopt(Ours* ours) {
  // Nothing beneath would ever call Destroyed for this object, so it is deleted here and the
  // caller gets null.
  if (ours->beneath == nullptr) {
    delete ours;
    return nullptr;
  }
  (ours->owner->beneath_->*SetBeneath)(ours->beneath, Destroyed<Ours, Theirs>);
  return Handed<Theirs>(ours);
}

template <class Ours, class Theirs>
void PulseRestingApi::Destroyed(pa_mainloop_api*, Theirs*, void* user) {
  // The user data given to the loop beneath at creation is our own event, not the caller's data.
  auto* ours = static_cast<Ours*>(user);
  // The loop beneath may free an event without Free, as it ends.
  if constexpr (std::is_same_v<Ours, Io>) ours->owner->ios_.erase(ours);
  // The caller's callback comes before the delete, because it is handed the event's pointer.
  if (ours->destroy != nullptr) ours->destroy(&ours->owner->api_, Handed<Theirs>(ours), ours->user);
  // The one place where an adopted event is deleted; Free leaves it to this.
  delete ours;
}

pa_io_event* PulseRestingApi::IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t call,
                                    void* user) {
  PulseRestingApi* owner = Owner(api);
  // Made before the event beneath, which needs its address as user data; the null is filled in by
  // the next call.
  auto* io = new Io{{owner, nullptr, call, user, nullptr}, events};
  pa_mainloop_api* beneath = owner->beneath_;
  // An event made during a rest starts without its input watched, while wanted holds the full
  // flags.
  io->beneath = beneath->io_new(
      beneath, fd, owner->watched(events),
      [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events, void* ours) {
        // Swaps in what the caller knows: this API, the pointer it was handed and its own user
        // data.
        auto* io = static_cast<Io*>(ours);
        io->call(&io->owner->api_, Handed<pa_io_event>(io), fd, events, io->user);
      },
      io);
  pa_io_event* handed = Adopt<Io, pa_io_event, &pa_mainloop_api::io_set_destroy>(io);
  // After a failed Adopt the object is gone, so only an event that was handed out joins the set
  // watchAll walks.
  if (handed != nullptr) owner->ios_.insert(io);
  return handed;
}

void PulseRestingApi::IoEnable(pa_io_event* event, pa_io_event_flags_t events) {
  Io* io = Own<Io>(event);
  // Stored before the masking, so input asked for during a rest takes effect when the rest ends.
  io->wanted = events;
  io->owner->beneath_->io_enable(io->beneath, io->owner->watched(events));
}

pa_time_event* PulseRestingApi::TimeNew(pa_mainloop_api* api, const struct timeval* when, pa_time_event_cb_t call,
                                        void* user) {
  PulseRestingApi* owner = Owner(api);
  auto* time = new Time{{owner, nullptr, call, user, nullptr}};
  pa_mainloop_api* beneath = owner->beneath_;
  // A rest leaves timers alone, so unlike inputs they go into no set and are passed down as they
  // are.
  time->beneath = beneath->time_new(
      beneath, when,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval* when, void* ours) {
        auto* time = static_cast<Time*>(ours);
        time->call(&time->owner->api_, Handed<pa_time_event>(time), when, time->user);
      },
      time);
  return Adopt<Time, pa_time_event, &pa_mainloop_api::time_set_destroy>(time);
}

void PulseRestingApi::TimeRestart(pa_time_event* event, const struct timeval* when) {
  Time* time = Own<Time>(event);
  time->owner->beneath_->time_restart(time->beneath, when);
}

pa_defer_event* PulseRestingApi::DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t call, void* user) {
  PulseRestingApi* owner = Owner(api);
  auto* defer = new Defer{{owner, nullptr, call, user, nullptr}};
  pa_mainloop_api* beneath = owner->beneath_;
  // Like timers, deferred calls run during a rest; only the pointers and user data are swapped.
  defer->beneath = beneath->defer_new(
      beneath,
      [](pa_mainloop_api*, pa_defer_event*, void* ours) {
        auto* defer = static_cast<Defer*>(ours);
        defer->call(&defer->owner->api_, Handed<pa_defer_event>(defer), defer->user);
      },
      defer);
  return Adopt<Defer, pa_defer_event, &pa_mainloop_api::defer_set_destroy>(defer);
}

void PulseRestingApi::DeferEnable(pa_defer_event* event, int on) {
  auto* defer = Own<Defer>(event);
  defer->owner->beneath_->defer_enable(defer->beneath, on);
}

void PulseRestingApi::Quit(pa_mainloop_api* api, int value) {
  // The loop beneath finds itself through its own API's userdata, so it must be given that API and
  // not ours.
  pa_mainloop_api* beneath = Owner(api)->beneath_;
  beneath->quit(beneath, value);
}
