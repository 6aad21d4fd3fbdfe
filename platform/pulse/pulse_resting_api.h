// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main loop API laid over another one (the threaded loop's), for the
// server's context: it passes every call through, except that it can rest.
// While it rests, no file descriptor is watched for input, so what the
// server sends (the recording's pieces, timing reports, requests) waits in
// the socket and the shared ring buffer instead of waking the loop's thread
// for each message; the rest ends at a set time, or at once on wake(), and
// everything that waited is handled then, in order. Output readiness,
// hang-ups and errors, timers and deferred calls go on while it rests, so
// that what the program writes still goes out at once.
//
// Every call comes with the loop's lock held or on the loop's thread, as for
// the API beneath. The object must outlive the loop beneath: that loop frees
// the events made through it, and their destroy callbacks come here.

#include <pulse/mainloop-api.h>

#include <chrono>
#include <set>

class PulseRestingApi {
 public:
  explicit PulseRestingApi(pa_mainloop_api* beneath);
  PulseRestingApi(const PulseRestingApi&) = delete;
  PulseRestingApi& operator=(const PulseRestingApi&) = delete;
  ~PulseRestingApi() = default;

  // The API to hand to pa_context_new: events made through it answer to the
  // rest, and their callbacks see this API.
  pa_mainloop_api* api() { return &api_; }

  // Rests from now for `length`; a rest under way ends at the new time
  // instead. A length of zero or less wakes at once.
  void restFor(std::chrono::microseconds length);
  // Ends a rest now.
  void wake();
  bool resting() const { return resting_; }

 private:
  template <class Theirs, class Call, class Destroy>
  struct Event;
  struct Io;
  struct Time;
  struct Defer;

  // What every kind of event does alike: frees the event beneath, keeps the
  // destroy callback, and calls it with this API when the event beneath goes.
  template <class Ours, class Theirs, void (*pa_mainloop_api::*FreeBeneath)(Theirs*)>
  static void Free(Theirs* event);
  template <class Ours, class Theirs, class Destroy>
  static void SetDestroy(Theirs* event, Destroy call);
  template <class Ours, class Theirs>
  static void Destroyed(pa_mainloop_api* beneath, Theirs* event, void* ours);
  // Hands out a new event whose event beneath was made (and frees it when
  // none was): the event beneath then tells Destroyed when it goes.
  template <class Theirs>
  using SetDestroyBeneath = void (*pa_mainloop_api::*)(Theirs*, void (*)(pa_mainloop_api*, Theirs*, void*));
  template <class Ours, class Theirs, SetDestroyBeneath<Theirs> SetBeneath>
  static Theirs* Adopt(Ours* ours);

  static pa_io_event* IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t call,
                            void* user);
  static void IoEnable(pa_io_event* event, pa_io_event_flags_t events);
  static pa_time_event* TimeNew(pa_mainloop_api* api, const struct timeval* when, pa_time_event_cb_t call, void* user);
  static void TimeRestart(pa_time_event* event, const struct timeval* when);
  static pa_defer_event* DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t call, void* user);
  static void DeferEnable(pa_defer_event* event, int on);
  static void Quit(pa_mainloop_api* api, int value);
  static void OnRestOver(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
  static void OnRestTimerFreed(pa_mainloop_api* api, pa_time_event* event, void* self);

  // What an event watches for beneath: while resting, not its input.
  pa_io_event_flags_t watched(pa_io_event_flags_t wanted) const;
  // Sets every live event's watch beneath anew after the rest began or ended.
  void watchAll();

  pa_mainloop_api* beneath_;
  pa_mainloop_api api_{};
  std::set<Io*> ios_;  // the events not freed yet
  bool resting_ = false;
  pa_time_event* restTimer_ = nullptr;  // beneath; ends the rest
};
