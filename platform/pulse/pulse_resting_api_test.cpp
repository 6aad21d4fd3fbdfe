// SPDX-License-Identifier: GPL-3.0-or-later
// The resting main loop API over a plain libpulse main loop (no server): a
// pipe stands in for the server's socket.
#include "platform/pulse/pulse_resting_api.h"

#include <gtest/gtest.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives the loop by hand on the test's own thread, so no lock is needed. A real pipe gives the
// loop descriptors to poll: fds[0] for input, fds[1] for output.
class RestingApiTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(pipe(fds.data()), 0);
  }
  void TearDown() override {
    // Done here and not in a destructor, since the destroy callbacks still use the resting member,
    // which must outlive the loop.
    pa_mainloop_free(loop);  // frees every event; their destroy callbacks run now
    close(fds[0]);
    close(fds[1]);
  }

  // Runs the loop until done() holds or `limit` has passed; whether it held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= end) return false;
      // The timeout is in microseconds: a poll sleeps 2 ms at most, so done() and the time limit
      // are looked at again even when no event comes.
      if (pa_mainloop_prepare(loop, 2000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        return false;
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds span) {
    // The condition never holds, so the loop runs for the whole span.
    RunUntil([] { return false; }, span);
  }

  void SendByte() { ASSERT_EQ(write(fds[1], "x", 1), 1); }

  pa_mainloop* loop = pa_mainloop_new();
  // Needs the loop, so it must be declared after it; api below in turn needs this one.
  PulseRestingApi resting{pa_mainloop_get_api(loop)};
  pa_mainloop_api* api = resting.api();
  std::array<int, 2> fds{};  // read end, write end
};

// What an event's callback saw.
struct Seen {
  int calls = 0;
  pa_mainloop_api* api = nullptr;
  Clock::time_point at;
};

void OnIo(pa_mainloop_api* api, pa_io_event*, int fd, pa_io_event_flags_t events, void* seen) {
  auto& s = *static_cast<Seen*>(seen);
  ++s.calls;
  s.api = api;
  s.at = Clock::now();
  if ((events & PA_IO_EVENT_INPUT) != 0) {
    char byte = 0;
    // Pushes the count far below zero, so that both the checks for no calls and the waits for
    // calls > 0 fail.
    if (read(fd, &byte, 1) != 1) s.calls = -1000;  // a wake with nothing to read
  }
}

TEST_F(RestingApiTest, InputWaitsForTheRestsEndAndIsHandledThen) {
  Seen seen;
  ASSERT_NE(api->io_new(api, fds[0], PA_IO_EVENT_INPUT, OnIo, &seen), nullptr);
  // Taken before the rest starts, so the 300 ms measured below cannot come out short merely from
  // the order of the calls.
  const auto restBegan = Clock::now();
  resting.restFor(300ms);
  SendByte();
  // Ends well inside the 300 ms rest, with the byte already waiting in the pipe.
  RunFor(100ms);
  EXPECT_EQ(seen.calls, 0) << "input handled while resting";
  EXPECT_TRUE(resting.resting());
  ASSERT_TRUE(RunUntil([&] { return seen.calls > 0; }, 2s));
  EXPECT_GE(seen.at - restBegan, 300ms);
  // The rest's timer clears the flag before it has input watched again, so once the byte was read
  // the rest must be over.
  EXPECT_FALSE(resting.resting());
  EXPECT_EQ(seen.api, api) << "callbacks see the resting API";
}

TEST_F(RestingApiTest, WithoutARestInputIsHandledAtOnce) {
  Seen seen;
  ASSERT_NE(api->io_new(api, fds[0], PA_IO_EVENT_INPUT, OnIo, &seen), nullptr);
  SendByte();
  // The counterpart to the test above: shows that the pipe and the callback work when nothing
  // holds input back.
  EXPECT_TRUE(RunUntil([&] { return seen.calls > 0; }, 1s));
}

TEST_F(RestingApiTest, WakeEndsTheRestAtOnce) {
  Seen seen;
  ASSERT_NE(api->io_new(api, fds[0], PA_IO_EVENT_INPUT, OnIo, &seen), nullptr);
  // Far longer than the 1 s waited below, so only wake() can explain the call.
  resting.restFor(60s);
  SendByte();
  RunFor(50ms);
  ASSERT_EQ(seen.calls, 0);
  resting.wake();
  EXPECT_TRUE(RunUntil([&] { return seen.calls > 0; }, 1s));
}

TEST_F(RestingApiTest, ANewRestEndsAtItsOwnTime) {
  Seen seen;
  ASSERT_NE(api->io_new(api, fds[0], PA_IO_EVENT_INPUT, OnIo, &seen), nullptr);
  resting.restFor(60s);
  resting.restFor(100ms);  // a shorter one replaces it
  SendByte();
  // Had the 60 s still stood, this 5 s limit would run out first.
  EXPECT_TRUE(RunUntil([&] { return seen.calls > 0; }, 5s));
  // The 100 ms rest is over by now, so this checks that a length of zero starts no new one.
  resting.restFor(0ms);  // nothing to rest for: awake at once
  EXPECT_FALSE(resting.resting());
}

TEST_F(RestingApiTest, InputAskedForWhileRestingIsWatchedAfterwards) {
  Seen seen;
  // Made watching nothing, so any input seen later comes from the io_enable during the rest.
  pa_io_event* event = api->io_new(api, fds[0], PA_IO_EVENT_NULL, OnIo, &seen);
  ASSERT_NE(event, nullptr);
  resting.restFor(200ms);
  // Only noted while resting; the watch beneath gets the input bit when the rest ends.
  api->io_enable(event, PA_IO_EVENT_INPUT);
  SendByte();
  RunFor(50ms);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_TRUE(RunUntil([&] { return seen.calls > 0; }, 2s));
}

TEST_F(RestingApiTest, OutputReadinessIsToldWhileResting) {
  Seen seen;
  // The write end of an empty pipe is ready at once, and OnIo reads nothing because the input bit
  // is not set.
  ASSERT_NE(api->io_new(api, fds[1], PA_IO_EVENT_OUTPUT, OnIo, &seen), nullptr);
  resting.restFor(60s);
  EXPECT_TRUE(RunUntil([&] { return seen.calls > 0; }, 1s));
  EXPECT_EQ(seen.api, api);
}

void OnTime(pa_mainloop_api* api, pa_time_event*, const struct timeval*, void* seen) {
  auto& s = *static_cast<Seen*>(seen);
  ++s.calls;
  s.api = api;
}

void OnDefer(pa_mainloop_api* api, pa_defer_event* event, void* seen) {
  auto& s = *static_cast<Seen*>(seen);
  ++s.calls;
  s.api = api;
  // A deferred event runs on every pass of the loop until it is disabled. Doing so through the API
  // and event received also shows that both are the ones the caller was handed.
  api->defer_enable(event, 0);
}

TEST_F(RestingApiTest, TimersAndDeferredCallsRunWhileRestingAndSeeTheRestingApi) {
  resting.restFor(60s);
  Seen timer, deferred;
  struct timeval when {};
  pa_gettimeofday(&when);
  // 20000 microseconds, so the timer is due after 20 ms, deep inside the 60 s rest.
  pa_timeval_add(&when, 20000);
  ASSERT_NE(api->time_new(api, &when, OnTime, &timer), nullptr);
  ASSERT_NE(api->defer_new(api, OnDefer, &deferred), nullptr);
  EXPECT_TRUE(RunUntil([&] { return timer.calls > 0 && deferred.calls > 0; }, 2s));
  EXPECT_EQ(timer.api, api);
  EXPECT_EQ(deferred.api, api);
  // Neither the timer nor the deferred call may have ended the rest.
  EXPECT_TRUE(resting.resting());
}

// What happened to an event that is freed: its own calls, and its destroy
// callback (which gets the event's user data too).
struct Freed {
  int calls = 0;
  int destroyed = 0;
  pa_mainloop_api* destroyedWith = nullptr;
};

// The callbacks below are lambdas without captures, as a C function pointer requires, so their
// counts are reached through the user data.
Freed& AsFreed(void* user) { return *static_cast<Freed*>(user); }

TEST_F(RestingApiTest, FreedEventsAreNotCalledAndTellTheirDestroyCallbacksWithTheRestingApi) {
  Freed io, time, defer;
  pa_io_event* ioEvent = api->io_new(
      api, fds[0], PA_IO_EVENT_INPUT,
      [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* u) { ++AsFreed(u).calls; }, &io);
  struct timeval when {};
  // Nothing is added to the time: the timer is due on the loop's next pass unless it is freed
  // first.
  pa_gettimeofday(&when);
  pa_time_event* timeEvent = api->time_new(
      api, &when, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) { ++AsFreed(u).calls; }, &time);
  pa_defer_event* deferEvent = api->defer_new(
      api, [](pa_mainloop_api*, pa_defer_event*, void* u) { ++AsFreed(u).calls; }, &defer);
  api->io_set_destroy(ioEvent, [](pa_mainloop_api* a, pa_io_event*, void* u) {
    ++AsFreed(u).destroyed;
    AsFreed(u).destroyedWith = a;
  });
  api->time_set_destroy(timeEvent, [](pa_mainloop_api* a, pa_time_event*, void* u) {
    ++AsFreed(u).destroyed;
    AsFreed(u).destroyedWith = a;
  });
  api->defer_set_destroy(deferEvent, [](pa_mainloop_api* a, pa_defer_event*, void* u) {
    ++AsFreed(u).destroyed;
    AsFreed(u).destroyedWith = a;
  });
  // Begun before the events are freed, so that the wake() below has watches to set again.
  resting.restFor(60s);
  api->io_free(ioEvent);
  api->time_free(timeEvent);  // it was due already
  api->defer_free(deferEvent);
  SendByte();
  resting.wake();  // the freed input event must not come back with the others
  // Gives the loop passes both to call a freed event by mistake and to run destroy callbacks it
  // put off until after the free.
  RunFor(50ms);
  for (const Freed* f : {&io, &time, &defer}) {
    EXPECT_EQ(f->calls, 0) << "a freed event was called";
    // Exactly once: Free itself does not call the callback, it leaves that to Destroyed.
    EXPECT_EQ(f->destroyed, 1);
    EXPECT_EQ(f->destroyedWith, api);
  }
}

}  // namespace
